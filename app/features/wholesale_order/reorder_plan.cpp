#include "reorder_plan.h"

#include "core/global/auth_service.h"
#include "core/global/fetch_json.h"
#include "core/global/user_write.h"
#include "core/global/worker.h"
#include "core/model/json_error.h"
#include "core/model/json_text.h"

#include <QDebug>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace reorder {

namespace {

// Forecasts are reals: a need of 2.0000001 is two units, not three.
constexpr double kSlack = 1e-6;

QString oneDecimal(double value) {
    return QString::number(std::round(value * 10) / 10, 'f', 1);
}

} // namespace

PlanLine PlanLine::fromJson(const QJsonObject& json) {
    PlanLine line;
    line.optionId = json_text::wholeNumber(json, "optionId");
    if (line.optionId <= 0)
        throw JsonError("\"optionId\" is missing");
    line.productId = json_text::wholeNumber(json, "productId");
    line.productName = json_text::requiredText(json, "productName");
    line.optionConfig = json_text::requiredText(json, "optionConfig");
    // The wholesale list names a product without options so.
    if (line.optionConfig.trimmed().isEmpty())
        line.optionConfig = QStringLiteral("단일 상품");
    const QString image = json_text::requiredText(json, "imageUrl");
    if (!image.isEmpty())
        line.imageUrl = image;
    line.method = json_text::requiredText(json, "method");
    line.perWeek = std::max(0.0, json_text::finiteNumber(json, "perWeek"));
    line.expected = std::max(0.0, json_text::finiteNumber(json, "expected"));
    line.safetyStock = std::max(0.0, json_text::finiteNumber(json, "safetyStock"));
    line.errorPerWeek = std::max(0.0, json_text::finiteNumber(json, "errorPerWeek"));
    line.inventory = json_text::wholeNumber(json, "inventory");
    line.backorder = json_text::wholeNumber(json, "backorder");
    return line;
}

bool PlanGroup::operator==(const PlanGroup& other) const {
    if (productId != other.productId || productName != other.productName || rows.size() != other.rows.size())
        return false;
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (rows[i].line.optionId != other.rows[i].line.optionId ||
            rows[i].quantity != other.rows[i].quantity || rows[i].onList != other.rows[i].onList)
            return false;
    return true;
}

qint64 quantityFor(const PlanLine& line, qint64 onList) {
    const double need =
        line.expected + line.safetyStock - double(line.inventory) - double(line.backorder) - double(onList);
    if (need <= kSlack)
        return 0;
    return qint64(std::ceil(need - kSlack));
}

QString reasonText(const PlanLine& line) {
    return QStringLiteral("주 %1개 판매 · 재고 %2 · 미송 %3")
        .arg(oneDecimal(line.perWeek))
        .arg(line.inventory)
        .arg(line.backorder);
}

QString errorText(const PlanLine& line) {
    return QStringLiteral("예측 오차 ±%1개").arg(oneDecimal(line.errorPerWeek));
}

QList<PlanGroup> buildPlan(const QList<PlanLine>& lines, const QList<StockItem>& list) {
    QHash<qint64, qint64> onList;
    for (const StockItem& item : list)
        onList[item.optionId] += item.quantity;
    QList<PlanGroup> groups;
    QHash<qint64, qsizetype> groupOf;
    QList<qint64> totals;
    for (const PlanLine& line : lines) {
        const qint64 listed = onList.value(line.optionId);
        const qint64 quantity = quantityFor(line, listed);
        if (quantity < 1)
            continue;
        auto at = groupOf.constFind(line.productId);
        if (at == groupOf.constEnd()) {
            at = groupOf.insert(line.productId, groups.size());
            groups.append({line.productId, line.productName, line.imageUrl, {}});
            totals.append(0);
        }
        groups[*at].rows.append({line, listed, quantity});
        totals[*at] += quantity;
    }
    QList<qsizetype> order(groups.size());
    for (qsizetype i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        if (totals[a] != totals[b])
            return totals[a] > totals[b];
        return groups[a].productName < groups[b].productName;
    });
    QList<PlanGroup> sorted;
    sorted.reserve(groups.size());
    for (const qsizetype i : order)
        sorted.append(std::move(groups[i]));
    return sorted;
}

QList<PlanLine> parsePlan(const QByteArray& body) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw JsonError("the plan is not a JSON object");
    const QJsonValue items =
        document.object().value(QStringLiteral("data")).toObject().value(QStringLiteral("items"));
    if (!items.isArray())
        throw JsonError("\"data.items\" is not a list");
    QList<PlanLine> lines;
    const QJsonArray array = items.toArray();
    lines.reserve(array.size());
    for (const QJsonValue& item : array) {
        if (!item.isObject())
            throw JsonError("a plan line is not an object");
        lines.append(PlanLine::fromJson(item.toObject()));
    }
    return lines;
}

} // namespace reorder

namespace {

// What the worker made of the answer: the lines, or why the answer is broken.
struct DecodedPlan {
    QList<reorder::PlanLine> lines;
    QString broken;
};

} // namespace

ReorderPlan::ReorderPlan(QObject* parent)
    : Observable(parent) {}

void ReorderPlan::setHorizon(int leadTimeDays, int orderEveryDays) {
    m_leadTimeDays = std::clamp(leadTimeDays, 0, 60);
    m_orderEveryDays = std::clamp(orderEveryDays, 1, 60);
}

QCoro::Task<> ReorderPlan::load() {
    if (m_loading)
        co_return;
    QPointer<ReorderPlan> self(this);
    BusyScope busy(m_loading, this);
    notify();
    const QString path = QStringLiteral("/service/stock/plan?leadTimeDays=%1&orderEveryDays=%2")
                             .arg(m_leadTimeDays)
                             .arg(m_orderEveryDays);
    QString failure;
    QList<reorder::PlanLine> lines;
    try {
        auto response =
            co_await getOnWorker(AuthService::instance().client(), path, [](const QByteArray& bytes) {
                DecodedPlan decoded;
                try {
                    decoded.lines = reorder::parsePlan(bytes);
                } catch (const std::exception& error) {
                    decoded.broken = QString::fromUtf8(error.what());
                }
                return decoded;
            });
        if (!response.value.broken.isEmpty()) {
            qDebug().noquote() << "reorder plan:" << response.value.broken;
            failure = QStringLiteral("발주 추천 응답을 읽을 수 없습니다.");
        } else {
            lines = std::move(response.value.lines);
        }
    } catch (const std::exception& error) {
        failure = readFailureText(error, "reorder plan:", QStringLiteral("발주 추천을 불러오지 못했습니다."),
                                  QStringLiteral("서버에 연결할 수 없어 발주 추천을 불러오지 못했습니다."));
    }
    if (!self)
        co_return;
    m_failure = failure;
    // A failed read keeps the plan shown before it: the seller still sees what she had.
    if (failure.isEmpty()) {
        m_lines = std::move(lines);
        m_loaded = true;
        m_groups = reorder::buildPlan(m_lines, m_list);
    }
    m_loading = false;
    notify();
}

void ReorderPlan::setList(const QList<StockItem>& list) {
    m_list = list;
    rebuild();
}

void ReorderPlan::rebuild() {
    QList<reorder::PlanGroup> groups = reorder::buildPlan(m_lines, m_list);
    if (groups == m_groups)
        return;
    m_groups = std::move(groups);
    notify();
}
