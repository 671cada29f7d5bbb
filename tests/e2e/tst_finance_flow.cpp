/*
 * Compares the settlement tab with sums worked out afresh from the service's raw answer. The
 * single test opens the tab in a real window, registers and synchronises Naver, reloads the page's
 * data and then fetches the same records itself. From these it derives income, expense, pending
 * and per-platform totals, and expects the labels, the pager, the chart and the home page's card
 * to agree. The reload has to come before the fetch and after the synchronisation, or the view and
 * the answer would hold different records.
 */
#include "await_task.h"
#include "core/global/auth_service.h"
#include "core/global/global_loading.h"
#include "core/global/navigator.h"
#include "e2e_session.h"
#include "features/home/dashboard_body.h"
#include "features/home/home_logic.h"
#include "features/home/home_page.h"
#include "features/home/page_registry.h"
#include "features/home/summary_card.h"
#include "features/sale_and_finance/finance_logic.h"
#include "features/sale_and_finance/finance_view.h"
#include "features/sale_and_finance/finance_view_parts.h"
#include "features/sale_and_finance/sf_logic.h"
#include "features/sale_and_finance/sf_page.h"
#include "features/setting/setting_logic.h"
#include "my_app.h"
#include "server_process.h"
#include "test_app.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineSeries>
#include <QLocale>
#include <QPointer>
#include <QStackedWidget>
#include <QtTest>

#include <cmath>

// The real service with a seeded seller whose Naver is then synchronised: the settlement tab shows what
// the service answers, every marketplace under its own name.
class TstFinanceFlow : public QObject {
    Q_OBJECT

    ServerProcess server;

    // Cuts the fraction towards zero and groups by thousands: 1234567.9 gives "1,234,567", -1234.9
    // gives "-1,234". The English locale is named so that the system's locale cannot change the
    // separators.
    static QString grouped(double amount) {
        return QLocale(QLocale::English).toString(qint64(std::trunc(amount)));
    }

private slots:
    void initTestCase() {
        const QString failure = e2e_session::startSeeded(server, "fin01", 3);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void settlementTabMatchesTheAnswer() {
        QPointer<MyApp> root = test_app::makeRoot(1400, 900);
        auto* home = new HomePage();
        root->navigator()->replaceAll(home);
        QTRY_VERIFY_WITH_TIMEOUT(home->isInitialized(), 30000);
        // The tab is chosen before the page is shown, so the page has to pick it up on opening;
        // the check of the stack's current widget below proves it.
        home->sfLogic()->changeTab(1);
        home->homeLogic()->changePage(pageIndex(PageId::saleFinance));
        auto* page = qobject_cast<SFPage*>(home->pages()->currentWidget());
        QVERIFY(page);
        QCOMPARE(page->stack()->currentWidget(), page->financeView());
        QTRY_VERIFY(page->isVisible());

        // Naver synchronised: its payouts from the marketplace join the seeded ones.
        SettingLogic* setting = home->settingLogic();
        // Registration comes first, since the synchronisation works with the registered account.
        awaitTask(setting->registerNaver(page, "ncp_e2e_fin", "secret-1234"));
        awaitTask(setting->syncNaver(page));
        // The awaited call may return before the work is done, so the status is polled until Naver
        // counts as synchronised.
        QTRY_VERIFY_WITH_TIMEOUT(setting->status(MarketType::naver).isSynced, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!root->loading()->isLoading(), 30000);
        awaitTask(home->sfLogic()->loadDataReload());

        // Both reads answer every key.
        const QJsonArray answer =
            awaitTask(AuthService::instance().client().get("/service/finance")).body.toArray();
        const QJsonArray reload =
            awaitTask(AuthService::instance().client().get("/service/finance/reload")).body.toArray();
        // More than ten records, so the pager below has at least two pages to count.
        QVERIFY(answer.size() > 10);
        QCOMPARE(reload.size(), answer.size());
        QSet<QString> platforms;
        double income = 0, expense = 0, pending = 0;
        QHash<QString, double> byPlatform;
        // A missing key fails with its name as the message. An empty value passes, as only the
        // key's presence matters.
        for (const QJsonArray& list : {answer, reload})
            for (const QJsonValue& v : list)
                for (const char* key :
                     {"id", "user_id", "settlement_amount", "settlement_status", "settlement_method",
                      "settlement_account", "scheduled_date", "completed_date", "platform"})
                    QVERIFY2(v.toObject().contains(QLatin1String(key)), key);
        for (const QJsonValue& v : answer) {
            const QJsonObject o = v.toObject();
            const double amount = o.value("settlement_amount").toDouble();
            const QString status = o.value("settlement_status").toString();
            platforms << o.value("platform").toString();
            // Pending amounts keep their sign and stay out of the other sums; records neither
            // pending nor completed are left out of all of them.
            if (status == "PENDING")
                pending += amount;
            if (status != "COMPLETED")
                continue;
            (amount > 0 ? income : expense) += std::abs(amount);
            // Signed here, while income and expense hold absolute values: payouts of 50000 and
            // -3000 give income 50000, expense 3000 and a platform total of 47000. The platform
            // totals therefore add up to income less expense.
            byPlatform[o.value("platform").toString()] += amount;
        }
        QVERIFY2(platforms.contains("naver") && platforms.contains("zigzag") && platforms.contains("ably"),
                 qPrintable(QStringList(platforms.values()).join(',')));

        FinanceView* view = page->financeView();
        const int n = int(answer.size());
        QCOMPARE(int(home->sfLogic()->financeLogic()->allData().size()), n);
        // Ten records to a page, rounded up: 11 records give (11 + 9) / 10 = 2 pages, 20 also give
        // 2, and 21 give 3.
        QCOMPARE(view->pagerText(), QStringLiteral("1 / %1").arg((n + 9) / 10));
        // The top row carries the record count as its number, not 1.
        QCOMPARE(view->table()->cellText(0, 0), QString::number(n));
        // Finds a label by its object name and reads it at once, so the label must exist in the
        // view.
        auto value = [view](const char* name) {
            return view->findChild<QLabel*>(QLatin1String(name))->text();
        };
        QCOMPARE(value("summary_income"), "+ " + grouped(income) + " 원");
        QCOMPARE(value("summary_expense"), "- " + grouped(expense) + " 원");
        QCOMPARE(value("summary_accumulated"), grouped(income - expense) + " 원");
        QCOMPARE(value("summary_pending"), grouped(pending) + " 원");
        // Every marketplace that paid out has its total (Zigzag too, unsynchronised); they add up.
        double listed = 0;
        // Goes through the platforms with completed records; one that has merely pending payouts
        // gets no entry and is not asked for.
        for (auto it = byPlatform.cbegin(); it != byPlatform.cend(); ++it) {
            QVERIFY2(view->findChild<QWidget*>("platformRow_" + it.key())->isVisible(), qPrintable(it.key()));
            QCOMPARE(value(qPrintable("platformTotal_" + it.key())), grouped(it.value()) + " 원");
            listed += it.value();
        }
        // Compared as grouped text, so the sums are cut to whole won first and tiny differences
        // from adding doubles in another order don't show.
        QCOMPARE(grouped(listed), grouped(income - expense));

        // The home page's "곧 정산금" card is fed from the same records: payouts due from today on.
        double upcoming = 0;
        for (const QJsonValue& v : answer) {
            const QJsonObject o = v.toObject();
            // The first ten characters are the date: "2026-03-02T10:00:00" is read as 2 March
            // 2026. A missing date gives an invalid QDate, which sorts before today and is
            // skipped.
            const QDate due = QDate::fromString(o.value("scheduled_date").toString().left(10), Qt::ISODate);
            // The status plays no part here: a positive amount due today or later counts, and
            // deductions don't lower the sum.
            if (o.value("settlement_amount").toDouble() > 0 && due >= QDate::currentDate())
                upcoming += o.value("settlement_amount").toDouble();
        }
        // Guards the comparison below, which would say little if both sides were zero.
        QVERIFY(upcoming > 0);
        // The dashboard is fetched by its index because the finance page is the current one; its
        // card must follow the data even while it isn't shown.
        auto* dashboard = qobject_cast<DashboardBody*>(home->pages()->widget(pageIndex(PageId::home)));
        QVERIFY(dashboard);
        QTRY_COMPARE(dashboard->summaryCard(3)->value(), grouped(upcoming) + "원");

        // Whole history: Naver (synchronised meanwhile, so switched on) and Ably drawn, Zigzag's switch off.
        QVERIFY(view->switchOn("naver"));
        // Calls the handler directly with the whole history, so the point counts below don't
        // depend on today's date.
        view->_onPeriodChanged(ChartPeriod::all);
        QVERIFY(view->series("naver")->count() > 0);
        QCOMPARE(view->series("zigzag")->count(), 0);
        QVERIFY(view->series("ably")->count() > 0);
        // One point per record: the two drawn series together hold as many points as the logic's
        // two lists, so no record is dropped or drawn twice.
        QCOMPARE(view->series("naver")->count() + view->series("ably")->count(),
                 int(home->sfLogic()->financeLogic()->dataListNaver().size() +
                     home->sfLogic()->financeLogic()->dataList("ably").size()));
        const QString dir = qEnvironmentVariable("ZORV_SHOTS_DIR");
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            root->grab().save(dir + "/finance_e2e.png");
        }
        delete root;
    }
};

QTEST_MAIN(TstFinanceFlow)
#include "tst_finance_flow.moc"
