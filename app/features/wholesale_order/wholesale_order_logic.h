#pragma once

#include "core/global/observable.h"
#include "core/model/stock_model.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

class ProductOrderLogic;

// The options to buy from the wholesaler: generated from the orders page, extended by hand, written as a
// purchase-order spreadsheet and completed into backorders. Nothing of it is stored.
class WholesaleOrderLogic : public Observable {
    Q_OBJECT
public:
    // The save dialog: the chosen path, or an empty text when the user cancelled.
    using SaveDialog = std::function<QString(QObject* context, const QString& title,
                                             const QString& suggestedPath, const QString& filter)>;
    using Clock = std::function<QDateTime()>;

    explicit WholesaleOrderLogic(QObject* parent = nullptr);

    const QList<StockItem>& items() const { return m_items; }
    ProductOrderLogic* productOrderLogic() const;
    // The order-side model completion books into; the main window hands it over at start, so a list
    // filled only by hand completes as well.
    void setProductOrderLogic(ProductOrderLogic* productOrderLogic);

    // Replaces the list (manual lines included) and remembers the order-side model for completion.
    void generateOrder(QList<StockItem> items, ProductOrderLogic* productOrderLogic);
    // Adds to the first line with the same option, else appends.
    void addManualOrderItem(StockItem item);
    // The same for several lines, told once.
    void addManualOrderItems(QList<StockItem> items);
    // Empties the list; the order-side model stays.
    void clearAllItems();

    // Books the selection as backorders; on acceptance the booked quantities leave the list. One at a
    // time: a second start while one runs (booking and stock re-read) does nothing.
    QCoro::Task<> completeOrder(QObject* context, QList<StockItem> selectedItems);
    bool isCompleting() const { return m_completing; }
    // Writes the selection as a purchase-order spreadsheet where the user chooses.
    QCoro::Task<> excelOrder(QObject* context, QList<StockItem> selectedItems);

    // Seams for tests: the save dialog and the clock.
    void setSaveDialog(SaveDialog dialog) { m_saveDialog = std::move(dialog); }
    void setClock(Clock clock) { m_clock = std::move(clock); }

private:
    QList<StockItem> m_items;
    QPointer<ProductOrderLogic> m_productOrderLogic;
    bool m_completing = false;
    SaveDialog m_saveDialog;
    Clock m_clock;
};
