#pragma once

#include "core/model/stock_model.h"
#include "core/ui/deferred_rebuild.h"
#include "core/ui/record_list_model.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class Navigation;
class ProductLogic;
class ProductOrderLogic;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class RecordDelegate;
class RecordListView;

namespace order_view {
enum class OrderTab { normal, exchange, ret, cancel };

// One option row of a product card, with every figure it shows worked out beforehand.
struct OptionRow {
    QString text;
    qint64 ordered = 0;
    qint64 inventory = 0;
    qint64 backorder = 0;
    qint64 need = 0;                     // ordered − inventory − backorder, may be below 1
    QList<QPair<QString, qint64>> chips; // claimed quantity per marketplace
    bool operator==(const OptionRow&) const = default;
};

struct ProductCard {
    QString name;
    QString imageUrl;
    OrderTab tab = OrderTab::normal;
    bool covered = false; // no option needs anything
    QList<OptionRow> options;
    bool operator==(const ProductCard&) const = default;
};

// The cards of one tab, from the logic's lists as they stand.
QList<ProductCard> buildCards(const ProductOrderLogic& logic, OrderTab tab);
// "5개 - 2개 - 1개 = 2개"
QString coverText(const OptionRow& row);

// A product group of a stock panel.
struct StockGroup {
    QString name;
    QList<StockItem> items;
    bool operator==(const StockGroup& o) const;
};
// Items whose lower-cased name holds the lower-cased search, grouped by name in first-appearance order.
QList<StockGroup> groupStock(const QList<StockItem>& items, const QString& search);
} // namespace order_view

// One of the two stock panels ("미송" or "재고"): a search, an add button and painted product groups.
class StockPanel : public QFrame {
    Q_OBJECT
public:
    StockPanel(bool backorder, ProductOrderLogic* logic, ProductLogic* products, QWidget* parent = nullptr);

    void rebuild();
    QLineEdit* searchField() const { return m_search; }
    QToolButton* addButton() const { return m_add; }
    RecordListView* list() const { return m_list; }
    QLabel* emptyLabel() const { return m_empty; }
    const QList<order_view::StockGroup>& groups() const;
    // The pencil of group `row` / the "도착" button of item `item` of group `row`, as a click would.
    void editGroup(int row);
    void arrive(int row, int item);
    // The clock of item `item` of group `row`: that option's history.
    void showHistory(int row, int item);

private:
    bool m_backorder;
    QPointer<ProductOrderLogic> m_logic;
    QPointer<ProductLogic> m_products;
    QLineEdit* m_search;
    QToolButton* m_add;
    QStackedWidget* m_stack;
    RecordListView* m_list;
    QLabel* m_empty;
    RecordListModel<order_view::StockGroup, QString>* m_model;
};

// "주문 처리": the order lists per product option beside the backorder and inventory panels.
class ProductOrderView : public QWidget {
    Q_OBJECT
public:
    ProductOrderView(ProductOrderLogic* logic, ProductLogic* products, Navigation* home,
                     QWidget* parent = nullptr);

    void rebuild();
    order_view::OrderTab orderTab() const { return m_tab; }
    void setOrderTab(order_view::OrderTab tab);
    bool isWide() const { return m_wide; }
    QPushButton* tabButton(order_view::OrderTab tab) const { return m_tabButtons.at(int(tab)); }
    RecordListView* orderList() const { return m_list; }
    QLabel* orderEmptyLabel() const { return m_empty; }
    const QList<order_view::ProductCard>& cards() const;
    StockPanel* backorderPanel() const { return m_backorders; }
    StockPanel* inventoryPanel() const { return m_inventories; }
    // What a click on a card's product name does.
    void openProduct(const QString& name);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applyLayout(bool wide);
    void scheduleRebuild() { m_deferred.request(); }

    QPointer<ProductOrderLogic> m_logic;
    QPointer<ProductLogic> m_products;
    QPointer<Navigation> m_home;
    order_view::OrderTab m_tab = order_view::OrderTab::normal;
    bool m_wide = true;
    DeferredRebuild m_deferred{this, [this] { rebuild(); }};
    bool m_stockDirty = true; // the panels follow the stock lists and their own searches only
    QFrame* m_orderPanel;
    QList<QPushButton*> m_tabButtons;
    QStackedWidget* m_orderStack;
    RecordListView* m_list;
    QLabel* m_empty;
    RecordListModel<order_view::ProductCard, QString>* m_model;
    StockPanel* m_backorders;
    StockPanel* m_inventories;
    QWidget* m_wideHost;
    QScrollArea* m_narrowHost;
};
