/*
 * Checks how settlement records turn into lists by marketplace, chart windows and sums. The
 * loading tests set an answer on the fake backend, await a FinanceLogic or SFLogic task and
 * compare the resulting lists as short text. The calculation tests use no network: record() builds
 * items through the same JSON parsing, and a fixed "now" goes into the cut-off, filter and summary
 * functions, so results do not depend on the day of the run. Filtered lists also feed the period
 * sums. The expected dates hold only in a UTC+9 local zone.
 */
#include "await_task.h"
#include "backend_test.h"
#include "core/model/finance_model.h"
#include "domain_test.h"
#include "fake_backend.h"
#include "features/sale_and_finance/finance_logic.h"
#include "features/sale_and_finance/sale_logic.h"
#include "features/sale_and_finance/sf_logic.h"
#include "log_capture.h"
#include "seoul_test_main.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <ctime>

using Response = FakeBackend::Response;

// These two declarations let the types serve as data columns and be read back with QFETCH. They
// must stand at global scope, ahead of that use.
Q_DECLARE_METATYPE(ChartPeriod)
Q_DECLARE_METATYPE(QList<FinanceItem>)
using namespace finance_figures;

namespace {
// "naver=17/0,3/12000.5;zigzag=": each list with its records' id and amount.
QString describe(const FinanceLogic& logic) {
    QStringList entries;
    // A key with no records still prints, as in "zigzag=", so a list that is empty can be told
    // from one that is absent.
    for (const auto& [key, items] : logic.data()) {
        QStringList records;
        // Format 'g' with 12 digits drops trailing zeros: 12000.5 prints as "12000.5" and zero as
        // "0".
        for (const FinanceItem& item : items)
            records << QStringLiteral("%1/%2").arg(item.id).arg(item.settlementAmount, 0, 'g', 12);
        entries << key + "=" + records.join(',');
    }
    return entries.join(';');
}

// Keeps the order of the list, so one comparison checks both which records are present and how
// they are sorted.
QString ids(const QList<FinanceItem>& items) {
    QStringList out;
    for (const FinanceItem& item : items)
        out << QString::number(item.id);
    return out.join(',');
}

// Gives raw bytes so that well-formed arrays can share a column with bodies that are not JSON at
// all.
QByteArray json(const QJsonArray& array) {
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QDateTime local(const char* text) {
    // The pattern has no zone, so the text is read as local time, the same zone in which shown()
    // prints.
    const QDateTime t =
        QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // A mistyped date stops a debug build here instead of feeding an invalid time into a
    // calculation.
    Q_ASSERT(t.isValid());
    return t;
}

// Prints the milliseconds too, because the tests check that a fraction of a second is kept and
// that cut-offs fall exactly on midnight.
QString shown(const QDateTime& t) {
    return t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// Goes through fromJson rather than setting fields, so the calculations see dates and amounts
// exactly as a loaded answer would supply them.
FinanceItem record(qint64 id, const QString& status, double amount, const QString& completed,
                   const QString& scheduled = {}, const QString& platform = QStringLiteral("naver")) {
    return FinanceItem::fromJson(QJsonObject{{"id", id},
                                             {"settlement_status", status},
                                             {"settlement_amount", amount},
                                             {"completed_date", completed},
                                             {"scheduled_date", scheduled},
                                             {"platform", platform}});
}
} // namespace

class TstFinance : public BackendTest {
    Q_OBJECT

private slots:
    // Qt runs slots in the order they are declared, so a wrong time zone is reported before the
    // date tests fail because of it.
    void seoulTime() {
        // The date rows below are written for UTC+9.
        QCOMPARE(QDateTime(QDate(2024, 3, 10), QTime(0, 0)).offsetFromUtc(), 9 * 3600);
    }

    // "filed" is what describe() prints, in order of arrival; "all" is the ids of the combined
    // list, largest first; "log" holds one pattern for each expected line.
    void loading_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("filed");
        QTest::addColumn<QString>("all");
        QTest::addColumn<QStringList>("log");

        // The naver and zigzag keys are there even with nothing loaded. Other marketplaces appear
        // once a record names them.
        const QString empty = QStringLiteral("naver=;zigzag=");
        // A 200 answer that is not an array counts as no data, not as an error, so nothing is
        // logged.
        QTest::addRow("object body: empty, no log")
            << 200 << QByteArray(R"({"data": []})") << empty << "" << QStringList{};
        QTest::addRow("text body: empty, no log")
            << 200 << QByteArray("not json") << empty << "" << QStringList{};
        // An id that is not a whole number becomes 0, but its record is kept: all five are filed
        // and counted, and the three zeros sort last.
        QTest::addRow("id as text, number, garbage, null")
            << 200
            << json({QJsonObject{{"id", "17"}}, QJsonObject{{"id", "abc"}}, QJsonObject{{"id", 18}},
                     QJsonObject{{"id", QJsonValue::Null}}, QJsonObject{{"id", 2.5}}})
            << "naver=17/0,0/0,18/0,0/0,0/0;zigzag=" << "18,17,0,0,0"
            << QStringList{"^정산 데이터 5건 로드$"};
        // Numeric text is accepted with spaces around it, and a negative amount stays negative.
        // Null, a missing value and "12,000" with its separator become 0 without failing the load.
        QTest::addRow("amounts") << 200
                                 << json({QJsonObject{{"id", 1}, {"settlement_amount", "12000.5"}},
                                          QJsonObject{{"id", 2}, {"settlement_amount", " 12000.5 "}},
                                          QJsonObject{{"id", 3}, {"settlement_amount", QJsonValue::Null}},
                                          QJsonObject{{"id", 4}, {"settlement_amount", -3000}},
                                          QJsonObject{{"id", 5}, {"settlement_amount", "12,000"}},
                                          QJsonObject{{"id", 6}}})
                                 << "naver=1/12000.5,2/12000.5,3/0,4/-3000,5/0,6/0;zigzag=" << "6,5,4,3,2,1"
                                 << QStringList{"^정산 데이터 6건 로드$"};
        QTest::addRow("no platform is naver")
            << 200 << json({QJsonObject{{"id", 1}}, QJsonObject{{"id", 2}, {"platform", QJsonValue::Null}}})
            << "naver=1/0,2/0;zigzag=" << "2,1" << QStringList{"^정산 데이터 2건 로드$"};
        // One bad record fails the whole answer: the valid record 1 is dropped as well. A wrongly
        // typed status is stricter than a bad id or amount, which only becomes 0.
        QTest::addRow("status as a number fails the load")
            << 200 << json({QJsonObject{{"id", 1}}, QJsonObject{{"id", 2}, {"settlement_status", 1}}})
            << empty << ""
            << QStringList{R"(^정산 불러오기 에러 \(/service/finance\): "settlement_status" is not text$)"};
        // The pattern ends after the colon because the rest of the line is left open; only the
        // prefix and the path are fixed.
        QTest::addRow("element not an object fails the load")
            << 200 << json({QJsonObject{{"id", 1}}, 5}) << empty << ""
            << QStringList{R"(^정산 불러오기 에러 \(/service/finance\): )"};
        // The marketplace list keeps 3, 10, 7 as received; only the combined list is sorted. The
        // sort is numeric, since as text "10" would come after "7".
        QTest::addRow("largest id first")
            << 200 << json({QJsonObject{{"id", 3}}, QJsonObject{{"id", 10}}, QJsonObject{{"id", 7}}})
            << "naver=3/0,10/0,7/0;zigzag=" << "10,7,3" << QStringList{"^정산 데이터 3건 로드$"};
        // Records 2 and 5 end up together under zigzag although others arrive between them.
        QTest::addRow("each marketplace under its own key")
            << 200
            << json({QJsonObject{{"id", 1}, {"platform", "naver"}},
                     QJsonObject{{"id", 2}, {"platform", "zigzag"}},
                     QJsonObject{{"id", 3}, {"platform", "cafe24"}},
                     QJsonObject{{"id", 4}, {"platform", "ably"}},
                     QJsonObject{{"id", 5}, {"platform", "zigzag"}}})
            << "naver=1/0;zigzag=2/0,5/0;cafe24=3/0;ably=4/0" << "5,4,3,2,1"
            << QStringList{"^정산 데이터 5건 로드$"};
        QTest::addRow("zigzag only keeps naver present")
            << 200 << json({QJsonObject{{"id", 1}, {"platform", "zigzag"}}}) << "naver=;zigzag=1/0" << "1"
            << QStringList{"^정산 데이터 1건 로드$"};
        // An HTTP error writes two lines, the failure and then the body of the answer.
        QTest::addRow("error status logs the answer")
            << 500 << QByteArray(R"({"message":"boom"})") << empty << ""
            << QStringList{R"(^정산 불러오기 에러 \(/service/finance\): )",
                           R"(^Error Response: \{"message":"boom"\}$)"};
    }

    void loading() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, filed);
        QFETCH(QString, all);
        QFETCH(QStringList, log);
        // Filled in by hand because some rows send a body that is not JSON.
        Response answer;
        answer.status = status;
        answer.body = body;
        backend->on("GET", "/service/finance", answer);

        FinanceLogic logic;
        QSignalSpy changed(&logic, &Observable::changed);
        {
            // The inner block ends the capture as soon as the load is done, so output from the
            // checks below does not mix with the load's lines.
            LogCapture capture;
            awaitTask(logic.getData());
        }
        // One notification for a load, whether it filled the lists or failed.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(describe(logic), filed);
        QCOMPARE(ids(logic.allData()), all);
        const QStringList lines = LogCapture::lines();
        // Must come before the loop: QCOMPARE leaves the test on a mismatch, which keeps
        // lines.at(i) within range.
        QCOMPARE(lines.size(), log.size());
        for (int i = 0; i < log.size(); ++i)
            QVERIFY2(QRegularExpression(log.at(i)).match(lines.at(i)).hasMatch(), qPrintable(lines.at(i)));
    }

    // Covers the fields that the loading rows do not show, and what a record looks like when they
    // are missing.
    void recordFields() {
        const FinanceItem full = FinanceItem::fromJson(QJsonObject{{"id", 9},
                                                                   {"user_id", "4"},
                                                                   {"settlement_amount", 1500},
                                                                   {"settlement_status", "COMPLETED"},
                                                                   {"settlement_method", "BANK"},
                                                                   {"settlement_account", "국민 123"},
                                                                   {"scheduled_date", "2024-05-20"},
                                                                   {"completed_date", "2024-05-21T01:00:00Z"},
                                                                   {"platform", "ably"}});
        // The user id arrives as text and is stored as a number.
        QCOMPARE(full.userId, std::optional<qint64>(4));
        QCOMPARE(full.settlementMethod, QStringLiteral("BANK"));
        QCOMPARE(full.settlementAccount, std::optional<QString>(QStringLiteral("국민 123")));
        QCOMPARE(full.platform, QStringLiteral("ably"));
        const FinanceItem bare = FinanceItem::fromJson(QJsonObject{{"user_id", "x"}});
        // An unreadable user id becomes "no value", unlike the record's own id, which falls back
        // to 0.
        QCOMPARE(bare.userId, std::nullopt);
        QCOMPARE(bare.settlementAccount, std::nullopt);
        QCOMPARE(bare.settlementStatus, QString());
        // The naver default is set while parsing, so later code does not meet a record without a
        // marketplace.
        QCOMPARE(bare.platform, QStringLiteral("naver"));
        // A field of the wrong type throws instead of being skipped. In a load, a record that is
        // refused this way empties the lists, as in the row with a numeric status.
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 FinanceItem::fromJson(QJsonObject{{"settlement_account", 5}}));
    }

    void pathsAndFailures() {
        backend->on("GET", "/service/finance",
                    Response::json(200, QJsonArray{QJsonObject{{"id", 1}, {"platform", "naver"}},
                                                   QJsonObject{{"id", 2}, {"platform", "zigzag"}}}));
        backend->on("GET", "/service/finance/reload", Response::json(503, QJsonObject{{"message", "busy"}}));
        FinanceLogic logic;
        // Both standard keys exist before anything has been loaded.
        QCOMPARE(describe(logic), QStringLiteral("naver=;zigzag="));
        awaitTask(logic.getData());
        awaitTask(logic.getData()); // read again, also when data is present
        QCOMPARE(backend->requestsTo("/service/finance").size(), 2);
        QCOMPARE(ids(logic.dataListNaver()), QStringLiteral("1"));
        QCOMPARE(ids(logic.dataListZigzag()), QStringLiteral("2"));

        // A failed reload drops every list, not only Naver's.
        QTest::ignoreMessage(QtDebugMsg,
                             QRegularExpression(R"(^정산 불러오기 에러 \(/service/finance/reload\): )"));
        // Expected messages are announced before the call that writes them; an announced message
        // that does not appear fails the test.
        QTest::ignoreMessage(QtDebugMsg, R"(Error Response: {"message":"busy"})");
        awaitTask(logic.getDataReload());
        QCOMPARE(backend->requestsTo("/service/finance/reload").size(), 1);
        QCOMPARE(describe(logic), QStringLiteral("naver=;zigzag="));
        QVERIFY(logic.allData().isEmpty());

        // A connection failure writes one line.
        awaitTask(logic.getData());
        // Loading works again after a failure, and the lists must be full here, or the emptiness
        // checked at the end would prove nothing.
        QCOMPARE(logic.allData().size(), 2);
        backend->close();
        LogCapture capture;
        awaitTask(logic.getData());
        // With no connection there is no answer body to log, so the second line of the HTTP error
        // case is absent.
        QCOMPARE(LogCapture::lines().size(), 1);
        QVERIFY(LogCapture::lines().first().startsWith(
            QStringLiteral("정산 불러오기 에러 (/service/finance): ")));
        QVERIFY(logic.allData().isEmpty());
    }

    void overlappingLoadsLaterFinisherWins() {
        // The extra 400 holds this answer back, so the reload is finished first.
        backend->on("GET", "/service/finance", Response::json(200, QJsonArray{QJsonObject{{"id", 1}}}, 400));
        backend->on("GET", "/service/finance/reload",
                    Response::json(200, QJsonArray{QJsonObject{{"id", 2}}}));
        FinanceLogic logic;
        // Kept without awaiting it, so the reload can complete in the meantime.
        auto slow = logic.getData();
        awaitTask(logic.getDataReload());
        QCOMPARE(ids(logic.allData()), QStringLiteral("2"));
        // The task is moved into awaitTask. Its answer then replaces the reload's list: the load
        // that finishes last decides the content, whichever was called first.
        awaitTask(std::move(slow));
        QCOMPARE(ids(logic.allData()), QStringLiteral("1"));
    }

    void sfLogicOwnsSettlements() {
        // Only the reload path is given an answer for settlements, so record 4 in the result shows
        // which path was used.
        backend->on("GET", "/service/finance/reload",
                    Response::json(200, QJsonArray{QJsonObject{{"id", 4}}}));
        backend->on(
            "GET", "/service/sale",
            Response::json(200, QJsonObject{{"naver", QJsonArray{QJsonObject{{"date", "2024-03-10"}}}}}));
        SFLogic sf;
        QSignalSpy financeChanged(sf.financeLogic(), &Observable::changed);
        // One call loads both parts, settlements and sales; the checks below look at each.
        awaitTask(sf.loadDataReload());
        QCOMPARE(financeChanged.count(), 1);
        QCOMPARE(ids(sf.financeLogic()->allData()), QStringLiteral("4"));
        QCOMPARE(sf.saleLogic()->data().size(), 1);
        // The sale data is a list of pairs whose first member is the marketplace key.
        QCOMPARE(sf.saleLogic()->data().first().first, QStringLiteral("naver"));
        QCOMPARE(sf.tabIndex(), 0);
        sf.changeTab(1);
        QCOMPARE(sf.tabIndex(), 1);
    }

    void effectiveDate_data() {
        QTest::addColumn<QString>("completed");
        QTest::addColumn<QString>("scheduled");
        QTest::addColumn<QString>("expected");
        // 15:00 UTC is midnight of the next day at UTC+9, so converting to local time moves the
        // record from 10 to 11 March.
        QTest::addRow("UTC date-time to local") << "2024-03-10T15:00:00Z" << "" << "2024-03-11 00:00:00.000";
        QTest::addRow("milliseconds kept") << "2024-03-10T15:00:00.250Z" << "" << "2024-03-11 00:00:00.250";
        // The completed date wins when both are present; the scheduled one in January is ignored.
        QTest::addRow("offset given")
            << "2024-03-10T15:00:00+00:00" << "2024-01-01" << "2024-03-11 00:00:00.000";
        QTest::addRow("no zone is local") << "2024-03-10T15:00:00" << "" << "2024-03-10 15:00:00.000";
        QTest::addRow("plain scheduled date is local midnight")
            << "" << "2024-03-10" << "2024-03-10 00:00:00.000";
        // With no date at all the record gets 1 January 2000 instead of an invalid time, so it can
        // still be compared and sorted.
        QTest::addRow("both empty") << "" << "" << "2000-01-01 00:00:00.000";
        // The scheduled date stands in only for an empty completed date. A completed date that
        // cannot be read goes straight to 2000, although a good scheduled date is there.
        QTest::addRow("completed unparsable") << "yesterday" << "2024-03-10" << "2000-01-01 00:00:00.000";
    }

    void effectiveDate() {
        QFETCH(QString, completed);
        QFETCH(QString, scheduled);
        QFETCH(QString, expected);
        QCOMPARE(shown(_getEffectiveDate(record(1, "COMPLETED", 1, completed, scheduled))), expected);
    }

    void cutoff_data() {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<ChartPeriod>("period");
        QTest::addColumn<QString>("expected");
        // A week is counted back from the moment itself; the longer periods start at local
        // midnight.
        QTest::addRow("week keeps the time of day")
            << local("2024-03-10 13:45:10") << ChartPeriod::week << "2024-03-03 13:45:10.000";
        // One month back is 31 February, which runs over: 2023 has 28 days in February, so the
        // three extra days lead to 3 March.
        QTest::addRow("month on 31 March 2023")
            << local("2023-03-31 10:00:00") << ChartPeriod::month << "2023-03-03 00:00:00.000";
        // 31 April does not exist and becomes 1 May, so this window covers only the current month.
        QTest::addRow("month on 31 May")
            << local("2024-05-31 23:59:59") << ChartPeriod::month << "2024-05-01 00:00:00.000";
        // January minus three months crosses the year and lands in October 2023.
        QTest::addRow("three months in January")
            << local("2024-01-15 08:00:00") << ChartPeriod::threeMonths << "2023-10-15 00:00:00.000";
        QTest::addRow("three months rolling over")
            << local("2025-05-31 08:00:00") << ChartPeriod::threeMonths << "2025-03-03 00:00:00.000";
        // 29 February 2023 does not exist and runs over to 1 March.
        QTest::addRow("year from 29 February")
            << local("2024-02-29 08:00:00") << ChartPeriod::year << "2023-03-01 00:00:00.000";
        QTest::addRow("three years") << local("2024-06-15 08:00:00") << ChartPeriod::threeYears
                                     << "2021-06-15 00:00:00.000";
        QTest::addRow("five years") << local("2024-06-15 08:00:00") << ChartPeriod::fiveYears
                                    << "2019-06-15 00:00:00.000";
        QTest::addRow("all has none") << local("2024-06-15 08:00:00") << ChartPeriod::all << "";
    }

    void cutoff() {
        QFETCH(QDateTime, now);
        QFETCH(ChartPeriod, period);
        QFETCH(QString, expected);
        // The result is optional: the "all" period has no cut-off, shown here as an empty string.
        const auto cut = periodCutoff(period, now);
        QCOMPARE(cut ? shown(*cut) : QString(), expected);
    }

    void labels() {
        QStringList texts;
        // Checks the order of periods() together with the texts.
        for (ChartPeriod p : periods())
            texts << periodLabel(p);
        QCOMPARE(texts, QStringList({"1주일", "1개월", "3개월", "1년", "3년", "5년", "전체"}));
    }

    void filter_data() {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<ChartPeriod>("period");
        QTest::addColumn<QList<FinanceItem>>("items");
        QTest::addColumn<QString>("expected");
        const QDateTime now = local("2024-03-10 12:00:00");
        QTest::addRow("empty") << now << ChartPeriod::all << QList<FinanceItem>{} << "";
        // The comparison is strict: record 1 lies exactly on the cut-off and is out, record 2 is
        // one millisecond later and is in. Record 3 shows that pending records pass the filter
        // too, placed by their scheduled date.
        QTest::addRow("week: exactly seven days old is out")
            << now << ChartPeriod::week
            << QList<FinanceItem>{record(1, "COMPLETED", 1, "2024-03-03T12:00:00+09:00"),
                                  record(2, "COMPLETED", 1, "2024-03-03T12:00:00.001+09:00"),
                                  record(3, "PENDING", 1, "", "2024-03-09")}
            << "2,3";
        QTest::addRow("month on 31 March 2023: cut-off 3 March, strictly after")
            << local("2023-03-31 10:00:00") << ChartPeriod::month
            << QList<FinanceItem>{record(1, "COMPLETED", 1, "2023-03-02T23:59:59+09:00"),
                                  record(2, "COMPLETED", 1, "", "2023-03-03"),
                                  record(3, "COMPLETED", 1, "2023-03-03T00:00:01+09:00")}
            << "3";
        // The cut-off is 1 May, so 30 April is out although it is only a month and a day back.
        QTest::addRow("month on 31 May") << local("2024-05-31 10:00:00") << ChartPeriod::month
                                         << QList<FinanceItem>{record(1, "COMPLETED", 1, "", "2024-04-30"),
                                                               record(2, "COMPLETED", 1, "", "2024-05-02")}
                                         << "2";
        // The cut-off is 20 October 2023 at midnight, so the 19th is out and the 21st is in.
        QTest::addRow("three months in January reaches the previous year")
            << local("2024-01-20 10:00:00") << ChartPeriod::threeMonths
            << QList<FinanceItem>{record(1, "COMPLETED", 1, "", "2023-10-19"),
                                  record(2, "COMPLETED", 1, "", "2023-10-21"),
                                  record(3, "COMPLETED", 1, "", "2024-01-02")}
            << "2,3";
        // Records 2 and 4 both get the fallback date in 2000, so they come before the record of
        // 2020 and keep their order among themselves.
        QTest::addRow("all: unparsable dates first, oldest first")
            << now << ChartPeriod::all
            << QList<FinanceItem>{record(1, "COMPLETED", 1, "", "2024-03-01"),
                                  record(2, "COMPLETED", 1, "", "someday"),
                                  record(3, "COMPLETED", 1, "2020-01-01T00:00:00Z"),
                                  record(4, "PENDING", 1, "", "")}
            << "2,4,3,1";
    }

    void filter() {
        QFETCH(QDateTime, now);
        QFETCH(ChartPeriod, period);
        QFETCH(QList<FinanceItem>, items);
        QFETCH(QString, expected);
        QCOMPARE(ids(_getFilteredDataForPeriod(items, period, now)), expected);
    }

    void sums_data() {
        QTest::addColumn<QList<FinanceItem>>("items");
        QTest::addColumn<QList<double>>(
            "expected"); // pending, income, expense, 1 month, 3 months, 1 year, accumulated
        // Now is 2024-03-10 12:00; cut-offs 2024-02-10, 2023-12-10, 2023-03-10, local midnight.
        QTest::addRow("a deduction") << QList<FinanceItem>{record(1, "COMPLETED", -3000,
                                                                  "2024-03-09T10:00:00+09:00")}
                                     << QList<double>{0, 0, 3000, -3000, -3000, -3000, -3000};
        // Pending amounts are added with their sign, 5000 - 1000 = 4000, and stay out of the other
        // six figures even when the date is recent.
        QTest::addRow("pending counts only as pending")
            << QList<FinanceItem>{record(1, "PENDING", 5000, "2024-03-09T10:00:00+09:00"),
                                  record(2, "PENDING", -1000, "")}
            << QList<double>{4000, 0, 0, 0, 0, 0, 0};
        // The status must match exactly; lower-case "completed" does not count.
        QTest::addRow("other statuses ignored")
            << QList<FinanceItem>{record(1, "CANCELLED", 7000, "2024-03-09T10:00:00+09:00"),
                                  record(2, "completed", 7000, "2024-03-09T10:00:00+09:00")}
            << QList<double>{0, 0, 0, 0, 0, 0, 0};
        // Records 1 to 3 lie exactly on the one-month, three-month and one-year cut-offs, and each
        // is left out of its own window. One month has only 1000, three months add 1, a year adds
        // 10, and the accumulated sum takes all: 1111.
        QTest::addRow("window boundaries strict")
            << QList<FinanceItem>{record(1, "COMPLETED", 1, "2024-02-10T00:00:00+09:00"),
                                  record(2, "COMPLETED", 10, "2023-12-10T00:00:00+09:00"),
                                  record(3, "COMPLETED", 100, "2023-03-10T00:00:00+09:00"),
                                  record(4, "COMPLETED", 1000, "2024-02-10T00:00:01+09:00")}
            << QList<double>{0, 1111, 0, 1000, 1001, 1011, 1111};
        // The windows look at the completed date alone, without the fallback to the scheduled date
        // that the chart filter uses. The 500 counts as income and in the accumulated sum only.
        QTest::addRow("paid without a date counts in no window")
            << QList<FinanceItem>{record(1, "COMPLETED", 500, "", "2024-03-09"),
                                  record(2, "COMPLETED", 0, "2024-03-09")}
            << QList<double>{0, 500, 0, 0, 0, 0, 500};
    }

    void sums() {
        QFETCH(QList<FinanceItem>, items);
        QFETCH(QList<double>, expected);
        const Summary s = overallSummary(items, local("2024-03-10 12:00:00"));
        // The order must match the "expected" column. The extra parentheses keep the macro from
        // splitting the list at its commas.
        QCOMPARE((QList<double>{s.pending, s.income, s.expense, s.lastMonth, s.lastThreeMonths, s.lastYear,
                                s.accumulated()}),
                 expected);
    }

    void marketplaceAndPeriodSums() {
        const QList<FinanceItem> items{
            record(1, "COMPLETED", 1000, "2024-03-09T10:00:00+09:00", {}, "naver"),
            record(2, "COMPLETED", -300, "2024-03-09T10:00:00+09:00", {}, "naver"),
            record(3, "PENDING", 5000, "", "2024-03-12", "naver"),
            record(4, "COMPLETED", 2000, "2024-01-09T10:00:00+09:00", {}, "zigzag"),
            record(5, "COMPLETED", 4000, "2024-03-08T10:00:00+09:00", {}, "cafe24"),
            record(6, "COMPLETED", 8000, "2024-03-08T10:00:00+09:00", {}, "ably"),
        };
        const PlatformTotals totals = platformTotals(items);
        // 1000 - 300 = 700: deductions are subtracted, and the pending 5000 is left out.
        QCOMPARE(totals.naver, 700.0);
        // No window applies to these totals, so the January record counts.
        QCOMPARE(totals.zigzag, 2000.0);
        QCOMPARE(totals.cafe24, 4000.0);
        QCOMPARE(totals.ably, 8000.0);
        QCOMPARE(totals.of("ably"), 8000.0);
        const PeriodSummary month =
            periodSummary(_getFilteredDataForPeriod(items, ChartPeriod::month, local("2024-03-10 12:00:00")));
        // The cut-off of 10 February drops the January 2000, leaving 1000 + 4000 + 8000. The
        // pending 5000 passes the filter with its scheduled date of 12 March, but the summary does
        // not count it.
        QCOMPARE(month.income, 13000.0);
        QCOMPARE(month.expense, 300.0);
        QCOMPARE(month.net(), 12700.0);
    }
};

// seoulTime fails unless this entry point runs the tests at UTC+9, so a replacement has to provide
// the same zone.
ZORV_SEOUL_TEST_MAIN(TstFinance)

#include "tst_finance.moc"
