#include "await_task.h"
#include "backend_test.h"
#include "core/global/auth_service.h"
#include "core/model/inquiry_model.h"
#include "core/model/review_model.h"
#include "core/ui/record_list_model.h"
#include "core/ui/record_list_view.h"
#include "fake_backend.h"
#include "log_capture.h"
#include "features/inquiry_and_review/inquiry_logic.h"
#include "features/inquiry_and_review/inquiry_review_page.h"
#include "features/inquiry_and_review/ir_logic.h"
#include "features/inquiry_and_review/review_logic.h"
#include "test_app.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimeZone>
#include <QtTest>

using Response = FakeBackend::Response;

namespace {
QJsonObject envelope(const QJsonArray& data)
{
    return QJsonObject{{"result", true}, {"data", data}};
}

// The two sample inquiries and reviews as the service would send them (times given in local time).
QString utc(const char* local)
{
    return QDateTime::fromString(QString::fromLatin1(local), QStringLiteral("yyyy-MM-dd HH:mm"))
        .toUTC()
        .toString(Qt::ISODate);
}

QJsonArray sampleInquiries()
{
    return QJsonArray{
        QJsonObject{{"id", 1}, {"platform", "naver"}, {"title", "배송 지연"}, {"content", "일주일째 오지 않아요."},
                    {"product_name", "마우스"}, {"customer_name", "김민지"}, {"is_answered", true},
                    {"date", utc("2026-07-02 14:30")}},
        QJsonObject{{"id", 2}, {"platform", "zigzag"}, {"title", "색상 변경"}, {"content", "레드 색상 변경"},
                    {"product_name", "키보드"}, {"customer_name", "이서준"}, {"is_answered", false},
                    {"date", utc("2026-07-01 09:10")}},
    };
}

QJsonArray sampleReviews()
{
    return QJsonArray{
        QJsonObject{{"id", 11}, {"platform", "naver"}, {"reviewer_name", "박지우"}, {"content", "최고예요!"},
                    {"rating", 5}, {"product_name", "마우스"}, {"is_answered", true}, {"date", utc("2026-07-02 10:00")}},
        QJsonObject{{"id", 12}, {"platform", "무신사"}, {"reviewer_name", "최하은"}, {"content", "보통입니다."},
                    {"rating", 3.5}, {"product_name", "후드티"}, {"is_answered", false}, {"date", utc("2026-07-01 18:20")}},
    };
}
} // namespace

class TstInquiryReview : public BackendTest {
    Q_OBJECT

    void signIn()
    {
        backend->on("POST", "/auth/login", Response::json(200, QJsonObject{{"token", "tok.en.value"}}));
        awaitTask(AuthService::instance().login(QStringLiteral("seller1"), QStringLiteral("secret1")));
    }

    void serveSamples(int delayMs = 0)
    {
        for (const char* path : {"/service/inquiry", "/service/inquiry/reload"})
            backend->on("GET", path, Response::json(200, envelope(sampleInquiries()), delayMs));
        for (const char* path : {"/service/review", "/service/review/reload"})
            backend->on("GET", path, Response::json(200, envelope(sampleReviews()), delayMs));
    }

    // The colour just inside the status icon of a row (away from its white mark).
    static QColor iconColour(RecordListView* list, int row)
    {
        const QImage image = list->viewport()->grab().toImage();
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        return image.pixelColor(16 + 12 - 6, rect.top() + 36 - 6);
    }

private slots:
    void samplesReadAndSorted()
    {
        signIn();
        serveSamples();
        IRLogic logic;
        awaitTask(logic.loadDatas());
        const QList<Inquiry> inquiries = logic.inquiryLogic()->sortedInquiries();
        QCOMPARE(inquiries.size(), 2);
        QCOMPARE(inquiries.first().title, QStringLiteral("배송 지연"));
        QCOMPARE(inquiries.first().platform, QStringLiteral("네이버"));
        QCOMPARE(inquiries.first().date, QStringLiteral("2026-07-02 14:30"));
        QCOMPARE(inquiries.last().platform, QStringLiteral("지그재그"));
        const QList<Review> reviews = logic.reviewLogic()->sortedReviews();
        QCOMPARE(reviews.first().content, QStringLiteral("최고예요!"));
        QCOMPARE(Review::ratingText(reviews.first().rating), QStringLiteral("5.0 ★"));
        QCOMPARE(Review::ratingText(reviews.last().rating), QStringLiteral("3.5 ★"));
        QCOMPARE(reviews.last().platform, QStringLiteral("무신사"));
        QCOMPARE(logic.inquiryLogic()->unansweredCount(), 1);
        QCOMPARE(logic.reviewLogic()->unansweredCount(), 1);

        // A second first-read does nothing; a reload reads "/reload" and notifies twice.
        awaitTask(logic.loadDatas());
        QCOMPARE(backend->requestsTo("/service/inquiry").size(), 1);
        QCOMPARE(backend->requestsTo("/service/review").size(), 1);
        QSignalSpy changed(logic.inquiryLogic(), &Observable::changed);
        awaitTask(logic.inquiryLogic()->getDataReload());
        QCOMPARE(changed.count(), 2);
        QCOMPARE(backend->requestsTo("/service/inquiry/reload").size(), 1);
        QCOMPARE(backend->requestsTo("/service/inquiry/reload").first().header("authorization"),
                 QByteArray("Bearer tok.en.value"));
    }

    // A value the service never sends (a rating outside 0 to 5 or not a number, an answered flag that is
    // not a boolean) reads as the record's default, with a diagnostic line.
    void fromJson_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<double>("rating");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("reviewer");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("diagnostic"); // the review's line; "" for none
        QTest::addRow("rating 3.5") << QJsonObject{{"rating", 3.5}} << 3.5 << "" << "" << false << "" << "";
        QTest::addRow("rating 5") << QJsonObject{{"rating", 5}} << 5.0 << "" << "" << false << "" << "";
        QTest::addRow("numeric text") << QJsonObject{{"rating", "4.5"}} << 4.5 << "" << "" << false << "" << "";
        QTest::addRow("rating above 5") << QJsonObject{{"rating", 7}} << 0.0 << "" << "" << false << ""
                                        << "Review: \"rating\" holds 7, read as 0";
        QTest::addRow("negative rating") << QJsonObject{{"rating", -1}} << 0.0 << "" << "" << false << ""
                                         << "Review: \"rating\" holds -1, read as 0";
        QTest::addRow("other text") << QJsonObject{{"rating", "좋음"}} << 0.0 << "" << "" << false << ""
                                    << "Review: \"rating\" holds \"좋음\", read as 0";
        QTest::addRow("rating as a boolean") << QJsonObject{{"rating", true}} << 0.0 << "" << "" << false << ""
                                             << "Review: \"rating\" holds true, read as 0";
        QTest::addRow("zigzag label") << QJsonObject{{"platform", "zigzag"}} << 0.0 << "지그재그" << "" << false << ""
                                      << "";
        QTest::addRow("unknown marketplace kept") << QJsonObject{{"platform", "musinsa"}} << 0.0 << "musinsa" << ""
                                                  << false << "" << "";
        QTest::addRow("text key holding a number") << QJsonObject{{"reviewer_name", 42}} << 0.0 << "" << "" << false
                                                   << "" << "";
        QTest::addRow("answered as text") << QJsonObject{{"is_answered", "true"}} << 0.0 << "" << "" << false << ""
                                          << "Review: \"is_answered\" holds \"true\", read as false";
        QTest::addRow("answered as \"no\"") << QJsonObject{{"is_answered", "no"}} << 0.0 << "" << "" << false << ""
                                            << "Review: \"is_answered\" holds \"no\", read as false";
        QTest::addRow("answered as 1") << QJsonObject{{"is_answered", 1}} << 0.0 << "" << "" << false << ""
                                       << "Review: \"is_answered\" holds 1, read as false";
        QTest::addRow("answered") << QJsonObject{{"is_answered", true}, {"reviewer_name", "a"}} << 0.0 << "" << "a"
                                  << true << "" << "";
        QTest::addRow("not answered") << QJsonObject{{"is_answered", false}} << 0.0 << "" << "" << false << "" << "";
        QTest::addRow("UTC instant in local time")
            << QJsonObject{{"date", "2026-03-01T00:30:00Z"}} << 0.0 << "" << "" << false
            << QDateTime(QDate(2026, 3, 1), QTime(0, 30), QTimeZone::utc()).toLocalTime().toString("yyyy-MM-dd HH:mm")
            << "";
        QTest::addRow("unparsable date") << QJsonObject{{"date", "어제"}} << 0.0 << "" << "" << false << "" << "";
    }

    void fromJson()
    {
        QFETCH(QJsonObject, json);
        QFETCH(double, rating);
        QFETCH(QString, platform);
        QFETCH(QString, reviewer);
        QFETCH(bool, answered);
        QFETCH(QString, date);
        QFETCH(QString, diagnostic);
        LogCapture capture;
        const Review review = Review::fromJson(json);
        QCOMPARE(review.rating, rating);
        QCOMPARE(review.platform, platform);
        QCOMPARE(review.reviewerName, reviewer);
        QCOMPARE(review.isAnswered, answered);
        QCOMPARE(review.date, date);
        QCOMPARE(LogCapture::lines(), diagnostic.isEmpty() ? QStringList{} : QStringList{diagnostic});
        LogCapture inquiryCapture;
        QCOMPARE(Inquiry::fromJson(json).isAnswered, answered);
        const QString inquiryLine = diagnostic.startsWith(QStringLiteral("Review: \"is_answered\""))
                                        ? QString(diagnostic).replace(0, 6, QStringLiteral("Inquiry"))
                                        : QString();
        QCOMPARE(LogCapture::lines(), inquiryLine.isEmpty() ? QStringList{} : QStringList{inquiryLine});
    }

    void missingDateSortsLastAndNonObjectsAreSkipped()
    {
        signIn();
        QJsonArray data = sampleInquiries();
        data.insert(0, QJsonObject{{"id", 3}, {"title", "날짜 없음"}});
        data.append(QJsonValue("not an object"));
        data.append(7);
        backend->on("GET", "/service/inquiry", Response::json(200, envelope(data)));
        InquiryLogic logic;
        awaitTask(logic.getData());
        const QList<Inquiry> sorted = logic.sortedInquiries();
        QCOMPARE(sorted.size(), 3);
        QCOMPARE(sorted.last().title, QStringLiteral("날짜 없음"));
        QCOMPARE(logic.inquiries().first().title, QStringLiteral("날짜 없음")); // the stored order is kept
    }

    void failedReadKeepsTheList_data()
    {
        QTest::addColumn<Response>("answer");
        QTest::addRow("500") << Response::json(500, QJsonObject{{"message", "boom"}});
        QTest::addRow("result false") << Response::json(200, QJsonObject{{"result", false}, {"data", QJsonArray{}}});
        QTest::addRow("data not a list") << Response::json(200, QJsonObject{{"result", true}, {"data", "x"}});
        QTest::addRow("malformed JSON") << Response::text(200, "{\"result\": true, \"data\": [", "application/json");
    }

    void failedReadKeepsTheList()
    {
        QFETCH(Response, answer);
        signIn();
        serveSamples();
        ReviewLogic logic;
        awaitTask(logic.getData());
        QCOMPARE(logic.reviews().size(), 2);
        backend->on("GET", "/service/review/reload", answer);
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Review 불러오기 에러: ")));
        QSignalSpy changed(&logic, &Observable::changed);
        awaitTask(logic.getDataReload());
        QCOMPARE(logic.reviews().size(), 2);
        QVERIFY(!logic.isLoading());
        QCOMPARE(changed.count(), 2);
    }

    void pageStatesAndRows()
    {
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

    void emptyTextsAfterAnEmptyRead()
    {
        signIn();
        backend->on("GET", "/service/inquiry", Response::json(200, envelope({})));
        backend->on("GET", "/service/review", Response::json(200, envelope({})));
        IRLogic logic;
        InquiryReviewPage page(&logic);
        page.resize(800, 600);
        page.show();
        awaitTask(logic.loadDatas());
        QCOMPARE(page.inquiryView()->shownState(), 2);
        QCOMPARE(page.inquiryView()->findChild<QLabel*>("emptyText")->text(), QStringLiteral("문의 내역이 없습니다."));
        QCOMPARE(page.reviewView()->shownState(), 2);
        QCOMPARE(page.reviewView()->findChild<QLabel*>("emptyText")->text(), QStringLiteral("리뷰 내역이 없습니다."));
    }
};

QTEST_MAIN(TstInquiryReview)
#include "tst_inquiry_review.moc"
