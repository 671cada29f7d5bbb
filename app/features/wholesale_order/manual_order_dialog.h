#pragma once

#include "catalogue_row_delegate.h"
#include "core/model/product_model.h"

#include <QFrame>
#include <QPointer>
#include <QSet>

class ProductLogic;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QToolButton;
class RecordListView;
class WholesaleOrderLogic;
template <typename Record, typename Key> class RecordListModel;

// "수동 발주 상품 추가": the catalogue with a search, each product opening to its options with "추가".
class ManualOrderDialog : public QFrame {
    Q_OBJECT
public:
    ManualOrderDialog(ProductLogic* products, WholesaleOrderLogic* logic, QWidget* page,
                      QWidget* parent = nullptr);

    // Opens the dialog in the window's dialog layer of `page`.
    static ManualOrderDialog* open(ProductLogic* products, WholesaleOrderLogic* logic, QWidget* page);

    RecordListView* list() const { return m_list; }
    CatalogueRowDelegate* delegate() const { return m_delegate; }
    bool isOpen(qint64 productId) const { return m_open.contains(productId); }
    // What a row's header and an option's "추가" do.
    void toggle(qint64 productId);
    void add(const CatalogueRow& row, int option); // option -1: the product without options
    void closeDialog();

private:
    void filter(const QString& text);

    ProductLogic* m_products;
    QPointer<WholesaleOrderLogic> m_logic;
    QPointer<QWidget> m_page;
    QList<CatalogueRow> m_rows;
    QList<QString> m_lowerNames;
    QSet<qint64> m_open;
    QToolButton* m_close;
    QLineEdit* m_search;
    QStackedWidget* m_stack;
    RecordListView* m_list;
    RecordListModel<CatalogueRow, qint64>* m_model;
    CatalogueRowDelegate* m_delegate;
};
