#pragma once

#include "core/global/observable.h"
#include "core/model/order_model.h"
#include "order_answer.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>

#include <memory>

// Model of the orders page: the raw orders answer of every marketplace as received, its lines flattened
// once per answer, and the stock answer, read side by side. It owns the answer and the two models that show
// parts of it, and hands each new answer down to them; they know nothing of this model.
class DispatchLogic;
class ProductOrderLogic;
class WholeOrderLogic;

class OrderLogic : public Observable {
    Q_OBJECT
public:
    explicit OrderLogic(QObject* parent = nullptr);

    // The lines summed per product option; created with this model and never replaced.
    ProductOrderLogic* orderLogic() const { return m_productOrders; }
    // The packing desk; created after `orderLogic`.
    WholeOrderLogic* wholeOrderLogic() const { return m_wholeOrders; }
    // The parcels packed at the desk that wait for a tracking number.
    DispatchLogic* dispatchLogic() const { return m_dispatch; }

    // The answer's "data" by marketplace key; replaced as a whole by each read, never edited in place.
    const QJsonObject& data() const { return m_answer->data; }
    // Every line of `data`, flattened when the answer arrived (on the worker that decoded it).
    const QList<OrderItem>& allOrders() const { return m_answer->lines; }
    // The per-option lists, claims and packing lines of `allOrders`, derived beside it on the worker.
    const OrderDerived& derived() const { return m_answer->derived; }
    // Counts the answers taken in: equal numbers mean the same `data`, without comparing 20 MB of it.
    quint64 answerGeneration() const { return m_answer->generation; }

    QCoro::Task<> loadDatas();
    QCoro::Task<> loadDataReload();
    // Replaces `data` (empty after a failed or refused read); does not notify, its callers do.
    QCoro::Task<> _fetchOrders(bool reload = false);
    void changeTab(int index);
    int currentTab() const { return m_tab; }
    // The last orders read failed or was refused: `data` is empty for that, not because nothing was sold.
    bool loadFailed() const { return m_answer->failed; }

private:
    QCoro::Task<> load(bool reload);
    // Tells the two models first, then the screens of this one.
    void publish();

    std::shared_ptr<const OrderAnswer> m_answer;
    int m_tab = 0;
    ProductOrderLogic* m_productOrders;
    WholeOrderLogic* m_wholeOrders;
    DispatchLogic* m_dispatch;
};
