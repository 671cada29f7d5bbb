/*
 * Loads settlement records, files them by marketplace and computes the figures shown from them. A
 * load runs through _fetchData: readFinance decodes the answer on a worker, replace swaps the
 * result in, and notify tells listeners once the flags are final. A failed load leaves empty data
 * with the failure flag set. The functions in finance_figures keep no state between calls and work
 * on the lists and the time they are given, so a period summary needs its records filtered first.
 */
#include "finance_logic.h"

#include "core/global/auth_service.h"
#include "core/global/worker.h"
#include "core/model/json_error.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

#include <algorithm>

namespace {
const QString kNaver = QStringLiteral("naver");
const QString kZigzag = QStringLiteral("zigzag");

// Both entries exist even without records, which fixes them as the first two in every FinanceData
// built here.
FinanceData emptyData() {
    return FinanceData{{kNaver, {}}, {kZigzag, {}}};
}

struct FinanceRead {
    // Stays false when the answer is not an array. That raises no exception, so _fetchData needs
    // this flag to count the load as failed.
    bool isList = false;
    FinanceData data;
    qint64 decodeMs = 0;
};

// Runs on a worker. Each record is filed under its own marketplace so no payout is hidden behind
// another marketplace's switch or counted twice.
FinanceRead readFinance(const QByteArray& bytes) {
    QElapsedTimer timer;
    timer.start();
    FinanceRead read;
    read.data = emptyData();
    const QJsonValue body = decodeBody(bytes);
    if (!body.isArray()) {
        read.decodeMs = timer.elapsed();
        return read;
    }
    read.isList = true;
    for (const QJsonValue& element : body.toArray()) {
        // One malformed element fails the whole read; a shortened list would give totals that look
        // complete.
        if (!element.isObject())
            throw JsonError("a settlement is not an object");
        FinanceItem item = FinanceItem::fromJson(element.toObject());
        auto slot = std::find_if(read.data.begin(), read.data.end(),
                                 [&](const auto& entry) { return entry.first == item.platform; });
        // A marketplace met for the first time gets its own entry at the end, so the first such
        // key lands at index 2. append may move the storage, so slot is looked up again
        // afterwards.
        if (slot == read.data.end()) {
            read.data.append({item.platform, {}});
            slot = read.data.end() - 1;
        }
        slot->second.append(std::move(item));
    }
    read.decodeMs = timer.elapsed();
    return read;
}

// Text for the log: strings as they are, arrays and objects as compact JSON, and an empty string
// for null, numbers and booleans.
QString bodyText(const QJsonValue& body) {
    if (body.isString())
        return body.toString();
    if (body.isArray())
        return QString::fromUtf8(QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact));
    if (body.isObject())
        return QString::fromUtf8(QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact));
    return {};
}
} // namespace

FinanceLogic::FinanceLogic(QObject* parent)
    : Observable(parent)
    , m_data(emptyData()) {}

QList<FinanceItem> FinanceLogic::dataList(const QString& platform) const {
    for (const auto& entry : m_data)
        if (entry.first == platform)
            return entry.second;
    return {};
}

QCoro::Task<> FinanceLogic::getData() {
    return _fetchData(QStringLiteral("/service/finance"));
}

QCoro::Task<> FinanceLogic::getDataReload() {
    return _fetchData(QStringLiteral("/service/finance/reload"));
}

// m_all is derived from m_data, so the two must only change together, here. The stable sort keeps
// records with equal ids in marketplace order.
void FinanceLogic::replace(FinanceData next) {
    m_data = std::move(next);
    m_all.clear();
    for (const auto& entry : std::as_const(m_data))
        m_all.append(entry.second);
    std::stable_sort(m_all.begin(), m_all.end(),
                     [](const FinanceItem& a, const FinanceItem& b) { return a.id > b.id; });
}

// Repeats the path used last, so a failed reload is retried as a reload. It looks only at
// m_loading, not at whether the last load failed. During a load the caller gets a task that
// finishes at once.
QCoro::Task<> FinanceLogic::retry() {
    if (m_loading)
        return []() -> QCoro::Task<> { co_return; }();
    return _fetchData(m_lastPath);
}

// path is taken by value because the coroutine needs it after the await, when a caller's string
// may be gone. The object itself may also be destroyed while the request runs, so self is checked
// after the await, on success and in both handlers, before any member is used.
QCoro::Task<> FinanceLogic::_fetchData(QString path) {
    QPointer<FinanceLogic> self(this);
    m_lastPath = path;
    m_loading = true;
    // Assumes failure; only an answer that is a list clears it. An empty list is therefore a
    // success with no records.
    bool failed = true;
    try {
        auto answer = co_await getOnWorker(AuthService::instance().client(), path, readFinance,
                                           RequestOptions{10000, 60000});
        if (!self)
            co_return;
        m_lastDecodeMs = answer.value.decodeMs;
        if (answer.value.isList) {
            qsizetype count = 0;
            for (const auto& entry : std::as_const(answer.value.data))
                count += entry.second.size();
            qDebug().noquote() << QStringLiteral("정산 데이터 %1건 로드").arg(count);
            failed = false;
        }
        replace(std::move(answer.value.data));
    } catch (const ApiError& error) {
        if (!self)
            co_return;
        qDebug().noquote() << QStringLiteral("정산 불러오기 에러 (%1): %2").arg(path, error.text());
        if (error.hasResponse())
            qDebug().noquote() << QStringLiteral("Error Response: ") + bodyText(error.body());
        replace(emptyData());
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        qDebug().noquote()
            << QStringLiteral("정산 불러오기 에러 (%1): %2").arg(path, QString::fromUtf8(error.what()));
        replace(emptyData());
    }
    // Both flags are set before notify, so listeners that read them see the finished state.
    m_loading = false;
    m_failed = failed;
    notify();
}

namespace finance_figures {

QString periodLabel(ChartPeriod period) {
    switch (period) {
    case ChartPeriod::week:
        return QStringLiteral("1주일");
    case ChartPeriod::month:
        return QStringLiteral("1개월");
    case ChartPeriod::threeMonths:
        return QStringLiteral("3개월");
    case ChartPeriod::year:
        return QStringLiteral("1년");
    case ChartPeriod::threeYears:
        return QStringLiteral("3년");
    case ChartPeriod::fiveYears:
        return QStringLiteral("5년");
    case ChartPeriod::all:
        return QStringLiteral("전체");
    }
    return {};
}

const QList<ChartPeriod>& periods() {
    // A single static list, so the returned reference stays valid for callers.
    static const QList<ChartPeriod> all{ChartPeriod::week, ChartPeriod::month,      ChartPeriod::threeMonths,
                                        ChartPeriod::year, ChartPeriod::threeYears, ChartPeriod::fiveYears,
                                        ChartPeriod::all};
    return all;
}

// For 31 March and one month, first is 1 February; adding 30 days gives 3 March, or 2 March in a
// leap year.
QDateTime monthsBefore(const QDateTime& now, int months) {
    // QDate(y, m, 31) is invalid in a short month: start from day 1 and let the extra days roll forward.
    const QDate today = now.toLocalTime().date();
    const QDate first = QDate(today.year(), today.month(), 1).addMonths(-months);
    return first.addDays(today.day() - 1).startOfDay();
}

std::optional<QDateTime> periodCutoff(ChartPeriod period, const QDateTime& now) {
    switch (period) {
    case ChartPeriod::week:
        // The week is exactly 168 hours back and keeps the time of day, while the month-based
        // periods start at local midnight.
        return now.addMSecs(-qint64(7) * 24 * 3600 * 1000);
    case ChartPeriod::month:
        return monthsBefore(now, 1);
    case ChartPeriod::threeMonths:
        return monthsBefore(now, 3);
    case ChartPeriod::year:
        return monthsBefore(now, 12);
    case ChartPeriod::threeYears:
        return monthsBefore(now, 36);
    case ChartPeriod::fiveYears:
        return monthsBefore(now, 60);
    case ChartPeriod::all:
        return std::nullopt;
    }
    return std::nullopt;
}

QDateTime _getEffectiveDate(const FinanceItem& item) {
    return QDateTime::fromMSecsSinceEpoch(item.effectiveAt);
}

// Selects by effectiveAt, unlike overallSummary, which dates records by completedAt. Without a
// cut-off all records are kept. Records with equal times stay in their input order.
QList<FinanceItem> _getFilteredDataForPeriod(const QList<FinanceItem>& items, ChartPeriod period,
                                             const QDateTime& now) {
    if (items.isEmpty())
        return {};
    QList<FinanceItem> out;
    const auto cutoff = periodCutoff(period, now);
    if (cutoff) {
        const qint64 after = cutoff->toMSecsSinceEpoch();
        out.reserve(items.size());
        for (const FinanceItem& item : items)
            if (item.effectiveAt > after)
                out.append(item);
    } else {
        out = items;
    }
    std::stable_sort(out.begin(), out.end(), [](const FinanceItem& a, const FinanceItem& b) {
        return a.effectiveAt < b.effectiveAt;
    });
    return out;
}

// Counts pending and completed records and ignores any other status. Income and expense are split
// by sign, but the three recent sums are net and overlap. Completed amounts of 100 and -30 from
// last week give income 100, expense 30, and 70 in each of lastMonth, lastThreeMonths and
// lastYear.
Summary overallSummary(const QList<FinanceItem>& items, const QDateTime& now) {
    Summary s;
    const qint64 month = monthsBefore(now, 1).toMSecsSinceEpoch();
    const qint64 threeMonths = monthsBefore(now, 3).toMSecsSinceEpoch();
    const qint64 year = monthsBefore(now, 12).toMSecsSinceEpoch();
    for (const FinanceItem& item : items) {
        const double amount = item.settlementAmount;
        if (item.settlementStatus == QLatin1String("PENDING")) {
            s.pending += amount;
        } else if (item.settlementStatus == QLatin1String("COMPLETED")) {
            if (amount > 0)
                s.income += amount;
            else if (amount < 0)
                s.expense += -amount;
            if (item.completedAt > month)
                s.lastMonth += amount;
            if (item.completedAt > threeMonths)
                s.lastThreeMonths += amount;
            if (item.completedAt > year)
                s.lastYear += amount;
        }
    }
    return s;
}

// Net sums of completed records, so negative amounts lower a total. A record of any other
// marketplace is left out.
PlatformTotals platformTotals(const QList<FinanceItem>& items) {
    PlatformTotals t;
    for (const FinanceItem& item : items) {
        if (item.settlementStatus != QLatin1String("COMPLETED"))
            continue;
        if (item.platform == kNaver)
            t.naver += item.settlementAmount;
        else if (item.platform == kZigzag)
            t.zigzag += item.settlementAmount;
        else if (item.platform == QLatin1String("cafe24"))
            t.cafe24 += item.settlementAmount;
        else if (item.platform == QLatin1String("ably"))
            t.ably += item.settlementAmount;
    }
    return t;
}

double PlatformTotals::of(const QString& platform) const {
    if (platform == kNaver)
        return naver;
    if (platform == kZigzag)
        return zigzag;
    if (platform == QLatin1String("cafe24"))
        return cafe24;
    if (platform == QLatin1String("ably"))
        return ably;
    return 0;
}

// Expense is kept as a positive number, which net() subtracts. An amount of 0 takes the else
// branch and changes nothing.
PeriodSummary periodSummary(const QList<FinanceItem>& filtered) {
    PeriodSummary p;
    for (const FinanceItem& item : filtered) {
        if (item.settlementStatus != QLatin1String("COMPLETED"))
            continue;
        if (item.settlementAmount > 0)
            p.income += item.settlementAmount;
        else
            p.expense += -item.settlementAmount;
    }
    return p;
}

} // namespace finance_figures
