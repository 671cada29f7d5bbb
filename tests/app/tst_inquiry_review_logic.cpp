// Inquiries and reviews without a window: the records read from the service's rows, and the lists'
// reads, order and failures.
#include "auth_session.h"
#include "await_task.h"
#include "backend_test.h"
#include "core/global/auth_service.h"
#include "core/model/inquiry_model.h"
#include "core/model/review_model.h"
#include "fake_backend.h"
#include "features/inquiry_and_review/inquiry_logic.h"
#include "features/inquiry_and_review/ir_logic.h"
#include "features/inquiry_and_review/review_logic.h"
#include "inquiry_review_samples.h"
#include "log_capture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTimeZone>
#include <QtTest>

using Response = FakeBackend::Response;
using inquiry_review_samples::envelope;

class TstInquiryReviewLogic : public BackendTest {
    Q_OBJECT

    void signIn() { auth_session::signIn(backend, QStringLiteral("tok.en.value")); }

    void serveSamples() { inquiry_review_samples::serve(backend); }

private slots:
    void samplesReadAndSorted() {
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
    void fromJson_data() {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<double>("rating");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("reviewer");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("diagnostic"); // the review's line; "" for none
        QTest::addRow("rating 3.5") << QJsonObject{{"rating", 3.5}} << 3.5 << "" << "" << false << "" << "";
        QTest::addRow("rating 5") << QJsonObject{{"rating", 5}} << 5.0 << "" << "" << false << "" << "";
        QTest::addRow("numeric text")
            << QJsonObject{{"rating", "4.5"}} << 4.5 << "" << "" << false << "" << "";
        QTest::addRow("rating above 5") << QJsonObject{{"rating", 7}} << 0.0 << "" << "" << false << ""
                                        << "Review: \"rating\" holds 7, read as 0";
        QTest::addRow("negative rating") << QJsonObject{{"rating", -1}} << 0.0 << "" << "" << false << ""
                                         << "Review: \"rating\" holds -1, read as 0";
        QTest::addRow("other text") << QJsonObject{{"rating", "좋음"}} << 0.0 << "" << "" << false << ""
                                    << "Review: \"rating\" holds \"좋음\", read as 0";
        QTest::addRow("rating as a boolean")
            << QJsonObject{{"rating", true}} << 0.0 << "" << "" << false << ""
            << "Review: \"rating\" holds true, read as 0";
        QTest::addRow("zigzag label")
            << QJsonObject{{"platform", "zigzag"}} << 0.0 << "지그재그" << "" << false << ""
            << "";
        QTest::addRow("unknown marketplace kept")
            << QJsonObject{{"platform", "musinsa"}} << 0.0 << "musinsa" << "" << false << "" << "";
        QTest::addRow("text key holding a number")
            << QJsonObject{{"reviewer_name", 42}} << 0.0 << "" << "" << false << "" << "";
        QTest::addRow("answered as text")
            << QJsonObject{{"is_answered", "true"}} << 0.0 << "" << "" << false << ""
            << "Review: \"is_answered\" holds \"true\", read as false";
        QTest::addRow("answered as \"no\"")
            << QJsonObject{{"is_answered", "no"}} << 0.0 << "" << "" << false << ""
            << "Review: \"is_answered\" holds \"no\", read as false";
        QTest::addRow("answered as 1") << QJsonObject{{"is_answered", 1}} << 0.0 << "" << "" << false << ""
                                       << "Review: \"is_answered\" holds 1, read as false";
        QTest::addRow("answered") << QJsonObject{{"is_answered", true}, {"reviewer_name", "a"}} << 0.0 << ""
                                  << "a" << true << "" << "";
        QTest::addRow("not answered")
            << QJsonObject{{"is_answered", false}} << 0.0 << "" << "" << false << "" << "";
        QTest::addRow("UTC instant in local time")
            << QJsonObject{{"date", "2026-03-01T00:30:00Z"}} << 0.0 << "" << "" << false
            << QDateTime(QDate(2026, 3, 1), QTime(0, 30), QTimeZone::utc())
                   .toLocalTime()
                   .toString("yyyy-MM-dd HH:mm")
            << "";
        QTest::addRow("unparsable date")
            << QJsonObject{{"date", "어제"}} << 0.0 << "" << "" << false << "" << "";
    }

    void fromJson() {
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

    void missingDateSortsLastAndNonObjectsAreSkipped() {
        signIn();
        QJsonArray data = inquiry_review_samples::inquiries();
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

    void failedReadKeepsTheList_data() {
        QTest::addColumn<Response>("answer");
        QTest::addRow("500") << Response::json(500, QJsonObject{{"message", "boom"}});
        QTest::addRow("result false")
            << Response::json(200, QJsonObject{{"result", false}, {"data", QJsonArray{}}});
        QTest::addRow("data not a list") << Response::json(200, QJsonObject{{"result", true}, {"data", "x"}});
        QTest::addRow("malformed JSON")
            << Response::text(200, "{\"result\": true, \"data\": [", "application/json");
    }

    void failedReadKeepsTheList() {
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
};

QTEST_MAIN(TstInquiryReviewLogic)
#include "tst_inquiry_review_logic.moc"
