#include "auth_session.h"
#include "await_task.h"
#include "backend_test.h"
#include "core/global/auth_service.h"
#include "core/model/inquiry_model.h"
#include "core/model/review_model.h"
#include "core/ui/record_list_model.h"
#include "core/ui/record_list_view.h"
#include "fake_backend.h"
#include "features/inquiry_and_review/inquiry_logic.h"
#include "features/inquiry_and_review/inquiry_review_page.h"
#include "features/inquiry_and_review/ir_logic.h"
#include "features/inquiry_and_review/review_logic.h"
#include "inquiry_review_samples.h"
#include "test_app.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QStackedWidget>
#include <QtTest>

using Response = FakeBackend::Response;

using inquiry_review_samples::envelope;

class TstInquiryReview : public BackendTest {
    Q_OBJECT

    void signIn() { auth_session::signIn(backend, QStringLiteral("tok.en.value")); }

    void serveSamples(int delayMs = 0) { inquiry_review_samples::serve(backend, delayMs); }

    // The colour just inside the status icon of a row (away from its white mark).
    static QColor iconColour(RecordListView* list, int row) {
        const QImage image = list->viewport()->grab().toImage();
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        return image.pixelColor(16 + 12 - 6, rect.top() + 36 - 6);
    }

private slots:
    void pageStatesAndRows() {
        signIn();
        serveSamples(300);
        IRLogic logic;
        InquiryReviewPage page(&logic);
        page.resize(1000, 700);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Before any read: neither spinner nor empty text claims anything.
        QCOMPARE(page.inquiryView()->shownState(), 1);
        auto load = logic.loadDatas();
        QCOMPARE(page.inquiryView()->shownState(), 0); // reading with an empty list: spinner
        awaitTask(std::move(load));
        QCOMPARE(page.inquiryView()->shownState(), 1);
        QCOMPARE(page.inquiryView()->model()->rowCount(), 2);

        // A reload shows the old list, not the spinner.
        auto reload = logic.loadDataReload();
        QVERIFY(logic.inquiryLogic()->isLoading());
        QCOMPARE(page.inquiryView()->shownState(), 1);
        awaitTask(std::move(reload));

        // Review icons: the answered one green, the waiting one grey.
        logic.changeTab(1);
        QVERIFY(page.tabButton(1)->isChecked());
        QVERIFY(!page.tabButton(0)->isChecked());
        RecordListView* reviews = page.reviewView()->list();
        QTRY_VERIFY(reviews->isVisible());
        QCOMPARE(page.reviewView()->model()->record(0).content, QStringLiteral("최고예요!"));
        QCOMPARE(iconColour(reviews, 0), QColor(0x43, 0xA0, 0x47));
        QCOMPARE(iconColour(reviews, 1), QColor(0x9E, 0x9E, 0x9E));

        // An opened inquiry stays open across tab switches.
        QTest::mouseClick(page.tabButton(0), Qt::LeftButton);
        QCOMPARE(logic.currentTab(), 0);
        RecordListView* inquiries = page.inquiryView()->list();
        QTRY_VERIFY(inquiries->isVisible());
        const int closedHeight = inquiries->visualRect(inquiries->model()->index(0, 0)).height();
        QTest::mouseClick(inquiries->viewport(), Qt::LeftButton, {}, QPoint(100, 20));
        QVERIFY(inquiries->visualRect(inquiries->model()->index(0, 0)).height() > closedHeight);
        QTest::mouseClick(page.tabButton(1), Qt::LeftButton);
        QTest::mouseClick(page.tabButton(0), Qt::LeftButton);
        QVERIFY(page.inquiryView()->isRowOpen(QStringLiteral("1")));
        QVERIFY(inquiries->visualRect(inquiries->model()->index(0, 0)).height() > closedHeight);
    }

    void emptyTextsAfterAnEmptyRead() {
        signIn();
        backend->on("GET", "/service/inquiry", Response::json(200, envelope({})));
        backend->on("GET", "/service/review", Response::json(200, envelope({})));
        IRLogic logic;
        InquiryReviewPage page(&logic);
        page.resize(800, 600);
        page.show();
        awaitTask(logic.loadDatas());
        QCOMPARE(page.inquiryView()->shownState(), 2);
        QCOMPARE(page.inquiryView()->findChild<QLabel*>("emptyText")->text(),
                 QStringLiteral("문의 내역이 없습니다."));
        QCOMPARE(page.reviewView()->shownState(), 2);
        QCOMPARE(page.reviewView()->findChild<QLabel*>("emptyText")->text(),
                 QStringLiteral("리뷰 내역이 없습니다."));
    }
};

QTEST_MAIN(TstInquiryReview)
#include "tst_inquiry_review.moc"
