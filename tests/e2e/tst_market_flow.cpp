/*
 * Drives the app against a running service process: a newly registered seller opens the settings
 * page, tries refused credentials, then accepted ones, synchronises, and finds products, inquiries
 * and reviews in the client. initTestCase has to come first, since it starts the server that the
 * flow talks to. The steps share one widget tree and one account and build on each other: the card
 * goes from notRegistered through linkError and needsSync to synchronised. Results of awaited
 * tasks are compared at once, while effects that arrive later are polled with a time limit.
 */
#include "await_task.h"
#include "core/global/auth_service.h"
#include "core/global/global_loading.h"
#include "core/global/navigator.h"
#include "core/ui/notification_bar.h"
#include "core/ui/record_list_model.h"
#include "e2e_session.h"
#include "features/home/dashboard_body.h"
#include "features/home/home_logic.h"
#include "features/home/home_page.h"
#include "features/home/page_registry.h"
#include "features/home/summary_card.h"
#include "features/inquiry_and_review/inquiry_logic.h"
#include "features/inquiry_and_review/inquiry_review_page.h"
#include "features/inquiry_and_review/ir_logic.h"
#include "features/inquiry_and_review/review_logic.h"
#include "features/product/product_logic.h"
#include "features/setting/setting_logic.h"
#include "features/setting/setting_page.h"
#include "my_app.h"
#include "server_process.h"
#include "test_app.h"

#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QtTest>

// The real service: link Naver with sandbox credentials, synchronise, and see the seller's data arrive.
class TstMarketFlow : public QObject {
    Q_OBJECT

    ServerProcess server;

private slots:
    void initTestCase() {
        // An empty string means success; otherwise the text is the reason and becomes the failure
        // message.
        const QString failure = e2e_session::startRegistered(server, QStringLiteral("market01"));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void linkAndSynchroniseNaver() {
        QPointer<MyApp> root = test_app::makeRoot(1400, 900);
        // The home page is put on the navigator directly, so the entry page and its sign-in form
        // play no part here.
        auto* home = new HomePage();
        root->navigator()->replaceAll(home);
        QTRY_VERIFY_WITH_TIMEOUT(home->isInitialized(), 20000);
        // The empty catalogue is the baseline: without it, the non-empty check after the
        // synchronisation would prove nothing.
        QVERIFY(home->productLogic()->products().isEmpty());
        home->homeLogic()->changePage(8);
        // The cast yields null if index 8 shows another page, so the check below also pins the
        // page's position.
        auto* page = qobject_cast<SettingPage*>(home->pages()->currentWidget());
        QVERIFY(page);
        QTRY_VERIFY(page->isVisible());
        SettingLogic* logic = home->settingLogic();
        QCOMPARE(SettingPage::stateOf(logic->status(MarketType::naver)),
                 SettingPage::CardState::notRegistered);

        // Credentials the sandbox does not accept are kept but not linked: a red answer, and the
        // refreshed card shows the link error.
        awaitTask(logic->registerNaver(page, QStringLiteral("wrong"), QStringLiteral("secret")));
        QCOMPARE(NotificationBar::of(root)->kind(), NotificationBar::Kind::error);
        awaitTask(logic->loadDataReload());
        QTRY_COMPARE_WITH_TIMEOUT(SettingPage::stateOf(logic->status(MarketType::naver)),
                                  SettingPage::CardState::linkError, 10000);

        awaitTask(logic->registerNaver(page, QStringLiteral("ncp_e2e_app"), QStringLiteral("secret-1234")));
        QCOMPARE(NotificationBar::of(root)->kind(), NotificationBar::Kind::success);
        QTRY_COMPARE_WITH_TIMEOUT(SettingPage::stateOf(logic->status(MarketType::naver)),
                                  SettingPage::CardState::needsSync, 10000);

        // Collects the overlay's non-empty messages. The connection is made before syncNaver
        // starts, because a message sent earlier than the connection would be lost.
        QStringList progress;
        connect(root->loading(), &GlobalLoading::changed, this, [&] {
            if (root->loading()->isLoading() && !root->loading()->message().isEmpty())
                progress << root->loading()->message();
        });
        awaitTask(logic->syncNaver(page));
        QCOMPARE(NotificationBar::of(root)->text(), QStringLiteral("🎉 네이버 동기화 완료!"));
        // The overlay coalesces updates within one turn of the event loop; the run's stages are all kept.
        QVERIFY2(!progress.isEmpty(), qPrintable(progress.join(" | ")));
        // Counts the stages in the logic's own list and not in the collected messages, whose
        // number depends on how updates were coalesced.
        QVERIFY2(logic->progress().size() >= 2, qPrintable(QString::number(logic->progress().size())));
        QTRY_COMPARE_WITH_TIMEOUT(SettingPage::stateOf(logic->status(MarketType::naver)),
                                  SettingPage::CardState::synchronised, 10000);
        QCOMPARE(page->findChild<QWidget*>("card_naver")->findChild<QLabel*>("statusText")->text(),
                 QStringLiteral("연동 완료"));
        // The refresh-all started on completion brings the synchronised catalogue.
        QTRY_VERIFY_WITH_TIMEOUT(!home->productLogic()->products().isEmpty(), 30000);
        // The refresh must be over before the pages are compared, or counts could change between
        // two reads.
        QTRY_VERIFY_WITH_TIMEOUT(!root->loading()->isLoading(), 30000);
        QVERIFY(AuthService::instance().isLoggedIn());

        // The same refresh brought the marketplace's inquiries and reviews to their page.
        InquiryLogic* inquiries = home->irLogic()->inquiryLogic();
        QTRY_VERIFY_WITH_TIMEOUT(!inquiries->inquiries().isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!home->irLogic()->reviewLogic()->reviews().isEmpty(), 10000);
        home->homeLogic()->changePage(pageIndex(PageId::inquiryReview));
        auto* feedback = qobject_cast<InquiryReviewPage*>(home->pages()->currentWidget());
        QVERIFY(feedback);
        // QCOMPARE needs the same type on both sides, hence the cast of the list's size to the int
        // that rowCount returns.
        QCOMPARE(feedback->inquiryView()->model()->rowCount(), int(inquiries->inquiries().size()));
        QCOMPARE(feedback->inquiryView()->model()->record(0).platform, QStringLiteral("네이버"));
        // The home page counts the inquiries still waiting for an answer.
        auto* dashboard = qobject_cast<DashboardBody*>(home->pages()->widget(pageIndex(PageId::home)));
        QVERIFY(dashboard);
        // The English locale groups thousands, so 1234 unanswered inquiries would read "1,234건".
        QCOMPARE(dashboard->summaryCard(4)->value(),
                 QLocale(QLocale::English).toString(inquiries->unansweredCount()) + QStringLiteral("건"));
        // Takes the widgets down while the server, a member of the test object, is still alive.
        delete root;
    }
};

QTEST_MAIN(TstMarketFlow)
#include "tst_market_flow.moc"
