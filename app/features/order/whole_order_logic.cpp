#include "whole_order_logic.h"

#include "delivery_export.h"
#include "product_order_logic.h"

#include "core/global/auth_service.h"
#include "core/global/save_place.h"
#include "core/global/worker.h"

#include <QDebug>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

#include <algorithm>
#include <numeric>

WholeOrderLogic::WholeOrderLogic(const ProductOrderLogic* stock, Reload reload, QObject* parent)
    : Observable(parent)
    , m_stock(stock)
    , m_reload(std::move(reload)) {
    if (stock)
        connect(stock, &ProductOrderLogic::stockReplaced, this, [this] { m_readyCount.reset(); });
    _updateCache();
}

void WholeOrderLogic::showAnswer(std::shared_ptr<const OrderAnswer> answer) {
    if (answer == m_answer)
        return;
    // The empty answer the orders model starts with is no news to the desk.
    const bool news = (answer ? answer->generation : 0) != shown().generation;
    if (auto previous = std::exchange(m_answer, std::move(answer)))
        releaseOnWorker(std::move(previous));
    if (news)
        _updateCache();
}

void WholeOrderLogic::_updateCache() {
    // The lines were flattened, sorted, keyed and grouped once per answer, on the worker that read it;
    // the desk reads them from the answer it shows.
    m_readyCount.reset();
    notify();
}

const OrderAnswer& WholeOrderLogic::shown() const {
    static const OrderAnswer none;
    return m_answer ? *m_answer : none;
}

QList<QList<int>> WholeOrderLogic::groupedFilteredIndices() const {
    return shown().derived.packing.lines;
}

QList<WholeOrderLogic::Group> WholeOrderLogic::groupedFilteredOrders() const {
    QList<Group> groups;
    for (const QList<int>& indices : groupedFilteredIndices()) {
        const QList<OrderItem>& paid = shown().derived.paid;
        Group group{paid.at(indices.first()).orderNo, {}};
        for (int i : indices)
            group.second << paid.at(i);
        groups << group;
    }
    return groups;
}

int WholeOrderLogic::readyToShipCount() const {
    if (m_readyCount)
        return *m_readyCount;
    QHash<QString, qint64> stock;
    if (m_stock)
        for (const StockItem& item : m_stock->inventories())
            stock[order_lines::readyKey(item.productName, item.optionConfig, true)] += item.quantity;
    int count = 0;
    const OrderDerived& derived = shown().derived;
    for (qsizetype i = 0; i < derived.paid.size(); ++i) {
        const OrderItem& line = derived.paid.at(i);
        const QString& key = derived.paidReadyKeys.at(i);
        const qint64 needed = packingQuantity(line);
        const qint64 have = stock.value(key);
        if (have >= needed) {
            stock.insert(key, have - needed);
            ++count;
        }
    }
    m_readyCount = count;
    return count;
}

QList<bool> WholeOrderLogic::allocate(const QList<OrderItem>& paid, const QStringList& matchKeys,
                                      const QList<StockItem>& inventories, const QString& platform) {
    QHash<QString, qint64> stock;
    for (const StockItem& item : inventories)
        stock[_getMatchKey(item.productName, QJsonValue(item.optionConfig))] += item.quantity;
    QList<bool> allocated(paid.size(), false);
    const bool all = platform == QLatin1String("all");
    for (qsizetype i = 0; i < paid.size(); ++i) {
        const OrderItem& line = paid.at(i);
        if (!all && line.platform != platform)
            continue;
        const qint64 needed = packingQuantity(line);
        if (needed <= 0)
            continue;
        auto have = stock.find(matchKeys.at(i));
        if (have != stock.end() && have.value() >= needed) {
            allocated[i] = true;
            have.value() -= needed;
        }
    }
    return allocated;
}

QCoro::Task<bool> WholeOrderLogic::completeDelivery(QObject* context, QList<OrderItem> lines) {
    if (lines.isEmpty() || m_delivering)
        co_return false;
    BusyScope busy(m_delivering, this);
    const std::unique_ptr<UserFeedback> feedback = UserFeedback::of(context);
    QPointer<WholeOrderLogic> self(this);
    // Copied: the coroutine outlives this model when the screens go first.
    const Reload reload = m_reload;
    QJsonArray items;
    for (const OrderItem& line : lines)
        items.append(QJsonObject{{QStringLiteral("platform"), line.platform},
                                 {QStringLiteral("productOrderNo"), line.productOrderNo}});
    const QJsonObject body{{QStringLiteral("items"), items}};
    const QByteArray key = m_deliveryKey.take(QJsonDocument(body).toJson(QJsonDocument::Compact));
    const QString refused = QStringLiteral("배송 처리에 실패했습니다.");
    feedback->busy(true);
    WriteOutcome outcome = WriteOutcome::failed;
    bool answered = false;
    try {
        const ApiResponse response = co_await AuthService::instance().client().post(
            QStringLiteral("/service/order/complete-delivery"), body, withIdempotencyKey(key));
        answered = true;
        if (response.status == 200) {
            outcome = WriteOutcome::done;
            if (feedback->isShown())
                feedback->success(QString::number(lines.size()) +
                                  QStringLiteral("건의 배송 처리 및 재고 삭제가 완료되었습니다."));
        } else if (feedback->isShown()) {
            feedback->error(messageOr(response.body, refused));
        }
    } catch (const ApiError& error) {
        answered = error.hasResponse();
        if (error.outcomeUnknown()) {
            outcome = WriteOutcome::unknown;
        } else if (feedback->isShown()) {
            // The service said no (a line gone, already shipped, not covered): its reason when it gave one.
            const bool refusal = error.hasResponse() && error.status() >= 400 && error.status() < 500;
            feedback->error(refusal ? messageOr(error.body(), refused)
                                    : QStringLiteral("오류가 발생했습니다."));
        }
    } catch (const std::exception&) {
        if (feedback->isShown())
            feedback->error(QStringLiteral("오류가 발생했습니다."));
    }
    if (self)
        m_deliveryKey.settle(outcome);
    // Shipped, refused (stock taken meanwhile, a line shipped elsewhere) or unanswered: the desk's
    // allocation and ticks must follow the service. The plain read: the reload variant would pull from
    // the marketplaces first.
    if (reload && (answered || outcome == WriteOutcome::unknown))
        co_await reload();
    if (outcome == WriteOutcome::unknown && feedback->isShown())
        feedback->warning(unknownOutcomeText());
    feedback->busy(false);
    co_return outcome == WriteOutcome::done;
}

QCoro::Task<> WholeOrderLogic::exportToExcel(QObject* contextArg, QList<OrderItem> lines,
                                             QString profileKey) {
    if (lines.isEmpty() || m_exporting)
        co_return;
    QPointer<QObject> context(contextArg);
    const BusyScope running(m_exporting, this);
    const delivery_export::Profile layout = delivery_export::profile(profileKey);
    Sender sender;
    if (layout.needsSender) {
        const std::optional<Sender> read = co_await fetchSender();
        if (!read) {
            // A booking without its sender is refused by the courier: no file rather than a wrong one.
            UserFeedback::of(context)->error(QStringLiteral("발송인 정보를 불러오지 못했습니다."));
            co_return;
        }
        if (!context)
            co_return; // the screen that asked is gone: no dialog for nobody
        sender = *read;
    }
    const QString path = delivery_export::askSavePath(
        context, delivery_export::suggestedFileName(QDateTime::currentDateTime(), layout.key));
    if (path.isEmpty())
        co_return; // cancelled
    const qsizetype count = lines.size();
    const std::unique_ptr<UserFeedback> feedback = UserFeedback::of(context);
    const QString failure = co_await onWorker([lines = std::move(lines), path, key = layout.key, sender] {
        return delivery_export::write(lines, path, key, sender);
    });
    if (!failure.isEmpty()) {
        qDebug().noquote() << QStringLiteral("배송정보 엑셀 저장 실패: ") + failure;
        feedback->error(QStringLiteral("엑셀 파일 저장에 실패했습니다."));
    } else if (layout.needsSender && delivery_export::senderIncomplete(sender)) {
        feedback->warning(QStringLiteral("발송인 정보가 비어 있습니다. 세팅에서 등록해 주세요."));
    } else {
        feedback->success(QString::number(count) + QStringLiteral("건의 배송정보를 ") +
                          savedFolderName(path) + QStringLiteral("에 엑셀로 저장했습니다."));
    }
}
