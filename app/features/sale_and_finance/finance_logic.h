#pragma once

#include "core/global/observable.h"
#include "core/model/finance_model.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// Settlements by marketplace key: "naver" and "zigzag" always, other keys in the order first met.
using FinanceData = QList<QPair<QString, QList<FinanceItem>>>;

// Settlement records of the seller, loaded from the service and filed by marketplace.
class FinanceLogic : public Observable {
    Q_OBJECT
public:
    explicit FinanceLogic(QObject* parent = nullptr);

    const FinanceData& data() const { return m_data; }
    // Every record of every marketplace, largest id first.
    const QList<FinanceItem>& allData() const { return m_all; }
    QList<FinanceItem> dataList(const QString& platform) const;
    QList<FinanceItem> dataListNaver() const { return dataList(QStringLiteral("naver")); }
    QList<FinanceItem> dataListZigzag() const { return dataList(QStringLiteral("zigzag")); }

    QCoro::Task<> getData();
    QCoro::Task<> getDataReload();
    QCoro::Task<> _fetchData(QString path);
    // The last load ended without the settlements (its data is empty then, not a real zero).
    bool loadFailed() const { return m_failed; }
    bool isLoading() const { return m_loading; }
    // Runs the failed load again; nothing while a load runs.
    QCoro::Task<> retry();

    // Milliseconds the last load spent decoding on the worker (for the benchmark).
    qint64 lastDecodeMs() const { return m_lastDecodeMs; }

private:
    void replace(FinanceData next);

    FinanceData m_data;
    QList<FinanceItem> m_all;
    qint64 m_lastDecodeMs = 0;
    QString m_lastPath = QStringLiteral("/service/finance");
    bool m_failed = false;
    bool m_loading = false;
};

// The chart's periods, in the order of their buttons.
enum class ChartPeriod { week, month, threeMonths, year, threeYears, fiveYears, all };

namespace finance_figures {
QString periodLabel(ChartPeriod period);
const QList<ChartPeriod>& periods();

// Local midnight of (year, month − months, day of now), a day past the month's end rolling forward.
QDateTime monthsBefore(const QDateTime& now, int months);
// None for `all`.
std::optional<QDateTime> periodCutoff(ChartPeriod period, const QDateTime& now);

QDateTime _getEffectiveDate(const FinanceItem& item);
// Records strictly after the period's cut-off, oldest first.
QList<FinanceItem> _getFilteredDataForPeriod(const QList<FinanceItem>& items, ChartPeriod period,
                                             const QDateTime& now);

struct Summary {
    double pending = 0;
    double income = 0;
    double expense = 0;
    double lastMonth = 0;
    double lastThreeMonths = 0;
    double lastYear = 0;
    double accumulated() const { return income - expense; }
};
Summary overallSummary(const QList<FinanceItem>& items, const QDateTime& now);

struct PlatformTotals {
    double naver = 0;
    double zigzag = 0;
    double cafe24 = 0;
    double ably = 0;
    // By marketplace key; 0 for any other key.
    double of(const QString& platform) const;
};
PlatformTotals platformTotals(const QList<FinanceItem>& items);

struct PeriodSummary {
    double income = 0;
    double expense = 0;
    double net() const { return income - expense; }
};
// Over records already filtered by the period.
PeriodSummary periodSummary(const QList<FinanceItem>& filtered);
} // namespace finance_figures
