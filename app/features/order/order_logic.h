#pragma once

#include "core/global/observable.h"
#include "core/model/order_model.h"
#include "product_order_logic.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QCoro/QCoroTask>

// Model of the orders page: the raw orders answer of every marketplace as received, its lines flattened
// once per answer, and the stock answer, read side by side.
class WholeOrderLogic;

class OrderLogic : public Observable {
    Q_OBJECT
public:
    explicit OrderLogic(QObject* parent = nullptr);

    // The lines summed per product option; created with this model and never replaced.
    ProductOrderLogic* orderLogic() const { return m_productOrders; }
    // The packing desk; created after `orderLogic`.
    WholeOrderLogic* wholeOrderLogic() const { return m_wholeOrders; }

    // The answer's "data" by marketplace key; replaced as a whole by each read, never edited in place.
    const QJsonObject& data() const { return m_data; }
    // Every line of `data`, flattened when the answer arrived (on the worker that decoded it).
    const QList<OrderItem>& allOrders() const { return m_allOrders; }
    // The per-option lists, claims and packing lines of `allOrders`, derived beside it on the worker.
    const OrderDerived& derived() const { return m_derived; }
    // Counts the answers taken in: equal numbers mean the same `data`, without comparing 20 MB of it.
    quint64 answerGeneration() const { return m_generation; }

    QCoro::Task<> loadDatas();
    QCoro::Task<> loadDataReload();
    // Replaces `data` (empty after a failed or refused read); does not notify, its callers do.
    QCoro::Task<> _fetchOrders(bool reload = false);
    void changeTab(int index) { m_tab = index; notify(); }
    int currentTab() const { return m_tab; }
    int tab() const { return m_tab; }
    // The last orders read failed or was refused: `data` is empty for that, not because nothing was sold.
    bool loadFailed() const { return m_failed; }

private:
    QCoro::Task<> load(bool reload);

    QJsonObject m_data;
    QList<OrderItem> m_allOrders;
    OrderDerived m_derived;
    quint64 m_generation = 0;
    int m_tab = 0;
    bool m_failed = false;
    // Last: their constructors read the members above.
    ProductOrderLogic* m_productOrders;
    WholeOrderLogic* m_wholeOrders;
};
