#include "stock_history.h"

#include "core/global/auth_service.h"
#include "core/global/fetch_json.h"
#include "core/global/user_write.h"
#include "core/model/iso_time.h"
#include "core/model/json_error.h"
#include "core/model/json_text.h"

#include <QDebug>
#include <QJsonArray>
#include <QPointer>
#include <QSet>

#include <cmath>

StockChange StockChange::fromJson(const QJsonObject& json) {
    StockChange change;
    change.id = json_text::wholeNumber(json, "id");
    const QString kind = json_text::requiredText(json, "kind");
    if (kind != QLatin1String("inventory") && kind != QLatin1String("backorder"))
        throw JsonError("\"kind\" is neither inventory nor backorder");
    change.backorder = kind == QLatin1String("backorder");
    change.before = json_text::wholeNumber(json, "before");
    change.after = json_text::wholeNumber(json, "after");
    change.reason = json_text::requiredText(json, "reason");
    change.who = json_text::requiredText(json, "who");
    const std::optional<qint64> at = iso_time::millis(json_text::requiredText(json, "at"));
    if (!at)
        throw JsonError("\"at\" is not a date-time");
    change.at = QDateTime::fromMSecsSinceEpoch(*at);
    return change;
}

QString StockChange::deltaText() const {
    const qint64 delta = after - before;
    return delta >= 0 ? QStringLiteral("+%1").arg(delta) : QStringLiteral("−%1").arg(-delta);
}

StockHistory::StockHistory(qint64 optionId, QObject* parent)
    : Observable(parent)
    , m_optionId(optionId) {}

QCoro::Task<> StockHistory::loadMore() {
    if (m_loading || !m_hasMore)
        co_return;
    QPointer<StockHistory> self(this);
    BusyScope busy(m_loading, this);
    notify();
    const int page = m_pagesRead + 1;
    const QString path = QStringLiteral("/service/stock/history?optionId=%1&page=%2&size=%3")
                             .arg(m_optionId)
                             .arg(page)
                             .arg(kPageSize);
    QString failure;
    QList<StockChange> changes;
    bool more = false;
    try {
        const ApiResponse response = co_await AuthService::instance().client().get(path);
        const QJsonObject data = response.body.toObject().value(QStringLiteral("data")).toObject();
        const QJsonValue items = data.value(QStringLiteral("items"));
        if (!items.isArray())
            throw JsonError("\"data.items\" is not a list");
        for (const QJsonValue& item : items.toArray()) {
            if (!item.isObject())
                throw JsonError("a history row is not an object");
            changes.append(StockChange::fromJson(item.toObject()));
        }
        more = data.value(QStringLiteral("hasMore")).toBool(false);
    } catch (const JsonError& error) {
        qDebug().noquote() << "stock history:" << QString::fromUtf8(error.what());
        failure = QStringLiteral("재고 이력 응답을 읽을 수 없습니다.");
    } catch (const std::exception& error) {
        failure = readFailureText(error, "stock history:", QStringLiteral("재고 이력을 불러오지 못했습니다."),
                                  QStringLiteral("서버에 연결할 수 없어 재고 이력을 불러오지 못했습니다."));
    }
    if (!self)
        co_return;
    m_failure = failure;
    if (failure.isEmpty()) {
        // Changes made between two pages push rows down: a row read on the page before is not shown twice.
        QSet<qint64> seen;
        for (const StockChange& c : std::as_const(m_changes))
            seen.insert(c.id);
        for (StockChange& c : changes)
            if (!seen.contains(c.id))
                m_changes.append(std::move(c));
        m_pagesRead = page;
        m_hasMore = more;
    }
    m_loading = false;
    notify();
}
