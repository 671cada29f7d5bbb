#pragma once

#include "core/model/stock_model.h"

#include <QList>
#include <QString>

class ProductLogic;
class ProductOrderLogic;
class QWidget;
struct Product;

// The dialogs of the inventory and backorder panels. Each opens in the window's modal host and starts
// its write without waiting for it.
namespace stock_dialogs {
enum class StockList { inventory, backorder };

// The message under a quantity field of the edit dialog, "" when the text is a valid quantity.
QString validateQuantity(const QString& text);
// The message of the arrival dialog for `text` against the backorder quantity `max`, "" when valid.
QString validateArrival(const QString& text, qint64 max);

// Options a product offers in the search dialog: the first of each option text ("단일 상품" standing for
// an empty one). A product without options offers one "단일 상품" entry with the product's own id.
QList<StockItem> distinctOptions(const Product& product);

QWidget* openQuantityEdit(QWidget* context, ProductOrderLogic* logic, StockList list,
                          const QString& productName, const QList<StockItem>& items);
QWidget* openArrival(QWidget* context, ProductOrderLogic* logic, const StockItem& item);
QWidget* openProductSearch(QWidget* context, ProductOrderLogic* logic, ProductLogic* products,
                           StockList list);
} // namespace stock_dialogs
