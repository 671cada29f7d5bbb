/*
 * Serves canned answers from a fake backend and reads them twice, once decoding in the calling
 * coroutine and once through the worker, then requires both reads to end the same way. Every test
 * signs in before it reads, and the result or the exception is folded into one comparable value.
 * Further tests feed in damaged gzip bodies, look at the still compressed bytes, and check that
 * the UI thread keeps ticking and outranks the worker.
 */
#include "await_task.h"
#include "backend_test.h"
#include "core/global/auth_service.h"
#include "core/global/worker.h"
#include "core/model/json_error.h"
#include "domain_test.h"
#include "fake_backend.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <zlib.h>

using Response = FakeBackend::Response;

namespace {
// What a read ended in, whichever way it was decoded.
struct Outcome {
    int status = 0;
    // Stays at -1 when no list was counted, so a failed read differs from an empty list, which
    // gives 0.
    qsizetype rows = -1;
    QString error;
    // Stays at -1 for an exception that is not an ApiError, which keeps a decode error apart from
    // a request error.
    int errorKind = -1;
    int errorStatus = 0;
    QJsonValue errorBody;
    // Compares all fields, so a field added here joins the comparison of the two paths without
    // further work.
    bool operator==(const Outcome&) const = default;
};

// Serves as the decode step on both paths. It uses nothing but its argument, so it can run on
// either thread, and it reports a body that is no list by throwing.
qsizetype countRows(const QByteArray& bytes) {
    const QJsonValue body = decodeBody(bytes);
    if (!body.isArray())
        throw JsonError("the answer is not a list");
    return body.toArray().size();
}

// Takes a callable rather than a started task, so that an exception thrown while the read is being
// started also lands in the Outcome.
template <typename Read> Outcome run(Read read) {
    Outcome out;
    try {
        auto [status, rows] = awaitTask(read());
        out.status = status;
        out.rows = rows;
    } catch (const ApiError& error) {
        out.error = error.text();
        out.errorKind = int(error.kind());
        out.errorStatus = error.status();
        out.errorBody = error.body();
    } catch (const std::exception& error) {
        out.error = QString::fromUtf8(error.what());
    }
    return out;
}

// The parameters are taken by value because the coroutine frame then owns them; references could
// dangle once the coroutine suspends at co_await.
QCoro::Task<std::pair<int, qsizetype>> onUiThread(QString path, RequestOptions options) {
    const RawResponse raw = co_await AuthService::instance().client().getBytes(path, options);
    co_return std::pair{raw.status, countRows(raw.bytes)};
}

// Hands countRows over to be run on the worker; the count comes back in answer.value beside the
// HTTP status.
QCoro::Task<std::pair<int, qsizetype>> onPool(QString path, RequestOptions options) {
    auto answer = co_await getOnWorker(AuthService::instance().client(), path, countRows, options);
    co_return std::pair{answer.status, answer.value};
}

// One gzip member of `bytes`.
QByteArray gzip(const QByteArray& bytes) {
    z_stream stream{};
    // Adding 16 to MAX_WBITS makes zlib write a gzip header and trailer instead of its own
    // wrapper.
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The bound is asked for after deflateInit2, so it accounts for the gzip wrapper, and it
    // leaves room for the single Z_FINISH call below to complete.
    QByteArray out(int(deflateBound(&stream, uLong(bytes.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    // The buffer was sized for the worst case; without the cut, uninitialized bytes would follow
    // the member.
    out.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// Only labels the body as gzip and compresses nothing. Callers pass the output of gzip(), or
// damaged bytes on purpose.
Response gzipped(const QByteArray& body) {
    Response r = Response::text(200, body, "application/json");
    r.extraHeaders << "Content-Encoding: gzip";
    return r;
}

// Builds a JSON array whose ids count up from 0; the comma goes before each row but the first, and
// 0 rows give "[]".
QByteArray bigList(int rows) {
    QByteArray out = "[";
    for (int i = 0; i < rows; ++i) {
        if (i)
            out += ',';
        out += R"({"id":)" + QByteArray::number(i) + R"(,"name":"상품 이름 )" + QByteArray::number(i) +
               R"(","options":[{"text":"블랙 / FREE","qty":3}]})";
    }
    return out + "]";
}
} // namespace

class TstWorkerDecode : public BackendTest {
    Q_OBJECT

    void signIn() {
        // This helper sits outside the private slots because Qt Test would run it as a test of its
        // own there.
        domain_test::resetSession(backend->baseUrl());
        backend->on("POST", "/auth/login", Response::json(200, QJsonObject{{"token", "tok.en.value"}}));
        awaitTask(AuthService::instance().login(QStringLiteral("seller1"), QStringLiteral("secret1")));
    }

private slots:
    void sameOutcomeAsUiThread_data() {
        QTest::addColumn<Response>("answer");
        QTest::addColumn<bool>("signsOut");
        QTest::addRow("large valid answer")
            << Response::text(200, bigList(20000), "application/json") << false;
        QTest::addRow("large gzipped answer") << gzipped(gzip(bigList(20000))) << false;
        // The list is compressed as two halves put end to end. An inflater that stops after the
        // first member would hand over JSON cut off in the middle.
        const QByteArray list = bigList(3000);
        QTest::addRow("gzipped in two members")
            << gzipped(gzip(list.left(list.size() / 2)) + gzip(list.mid(list.size() / 2))) << false;
        // The status is 200, so the failure has to come from the decoding and not from the HTTP
        // answer.
        QTest::addRow("malformed JSON") << Response::text(200, "[{\"id\": 1,", "application/json") << false;
        QTest::addRow("500 with a JSON body")
            << Response::json(500, QJsonObject{{"message", "잠시 후 다시 시도해주세요."}}) << false;
        QTest::addRow("401 signs out") << Response::json(401, QJsonObject{{"message", "expired"}}) << true;
        Response silent;
        silent.hang = true;
        QTest::addRow("time-out") << silent << false;
    }

    void sameOutcomeAsUiThread() {
        QFETCH(Response, answer);
        QFETCH(bool, signsOut);
        backend->on("GET", "/list", answer);
        const RequestOptions options{2000, 400};
        // Each path gets its own fresh session, since the 401 row ends the first one and would
        // leave the second read signed out.
        signIn();
        QVERIFY(AuthService::instance().isLoggedIn());
        const Outcome direct = run([&] { return onUiThread(QStringLiteral("/list"), options); });
        QCOMPARE(!AuthService::instance().isLoggedIn(), signsOut);

        signIn();
        const Outcome pooled = run([&] { return onPool(QStringLiteral("/list"), options); });
        QCOMPARE(!AuthService::instance().isLoggedIn(), signsOut);
        QVERIFY2(pooled == direct, qPrintable(pooled.error + QStringLiteral(" vs ") + direct.error));
        // Two empty Outcomes would compare equal, so this demands that the read ended in either a
        // count or an error.
        QVERIFY(pooled.rows >= 0 || !pooled.error.isEmpty());
    }

    // A damaged compressed answer is a failed read, whichever side inflates it, never a crash.
    void damagedCompressedAnswer_data() {
        QTest::addColumn<QByteArray>("body");
        const QByteArray whole = gzip(bigList(2000));
        QTest::addRow("truncated") << whole.left(whole.size() / 2);
        QByteArray flipped = whole;
        // XOR with a non-zero value always changes the byte, for example 0xFF to 0xAA, while the
        // length stays the same.
        flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x55);
        QTest::addRow("corrupt") << flipped;
        // The body is valid JSON under a gzip label: skipping the inflation would count 3 rows,
        // where the test expects -1.
        QTest::addRow("not gzip at all") << QByteArray("[1,2,3]");
    }

    void damagedCompressedAnswer() {
        QFETCH(QByteArray, body);
        backend->on("GET", "/list", gzipped(body));
        signIn();
        const Outcome pooled =
            run([&] { return onPool(QStringLiteral("/list"), RequestOptions{2000, 2000}); });
        QCOMPARE(pooled.rows, qsizetype(-1));
        QCOMPARE(pooled.errorKind, int(ApiError::Kind::Connection));
        QVERIFY2(pooled.error.contains(QStringLiteral("damaged compressed answer")),
                 qPrintable(pooled.error));
        // Damage in transit counts as a connection error and must not end the session as a 401
        // does.
        QVERIFY(AuthService::instance().isLoggedIn());
    }

    // The network stack is asked for gzip and leaves the body compressed; the worker inflates it.
    void compressedAnswerInflatedOnWorker() {
        backend->on("GET", "/list", gzipped(gzip(bigList(500))));
        signIn();
        const RawResponse raw = awaitTask(AuthService::instance().client().getBytes(
            QStringLiteral("/list"), RequestOptions{2000, 2000, true}));
        QVERIFY(raw.gzipped);
        // The read is the latest request, as the login was awaited before it.
        QCOMPARE(backend->requests().last().headers.value("accept-encoding"), QByteArray("gzip"));
        QCOMPARE(countRows(inflateAnswer(raw.bytes, QStringLiteral("/list"))), qsizetype(500));
    }

    // The timer on this thread can fire only while awaitTask lets events run. Each tick releases
    // one permit and the decode needs three, so at 5 ms a tick it finishes after about 15 ms,
    // provided the UI thread is free.
    void uiThreadKeepsRunningWhileDecoding() {
        backend->on("GET", "/list", Response::text(200, bigList(60000), "application/json"));
        // The decode waits until the UI thread's timer has fired: it can only finish if it runs elsewhere.
        QSemaphore ticks;
        int fired = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, this, [&] {
            ++fired;
            ticks.release();
        });
        timer.start(5);
        QThread* const uiThread = QThread::currentThread();
        bool offThread = false;
        auto decode = [&ticks, &offThread, uiThread](const QByteArray& bytes) {
            offThread = QThread::currentThread() != uiThread;
            // The thread check comes first, so a decode on the UI thread fails at once instead of
            // waiting 10 seconds for ticks that it is itself holding up.
            if (!offThread || !ticks.tryAcquire(3, 10000))
                throw JsonError("the decode blocked the UI thread");
            return countRows(bytes);
        };
        auto answer = awaitTask(getOnWorker(AuthService::instance().client(), QStringLiteral("/list"), decode,
                                            RequestOptions{2000, 10000}));
        QVERIFY(offThread);
        QCOMPARE(answer.value, qsizetype(60000));
        QVERIFY(fired >= 3);
    }

#ifdef __linux__
    // On two cores a decode that shares the UI thread's priority takes turns from its frames.
    void workersRunBelowTheUiThread() {
        // On Linux the nice value belongs to a thread, so passing the thread id reads this thread
        // alone.
        const int uiNice = getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
        const int workerNice =
            awaitTask(onWorker([] { return getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())); }));
        // A higher nice value means a lower priority: UI 0 and worker 5 would pass, equal values
        // would not.
        QVERIFY2(workerNice > uiNice,
                 qPrintable(QStringLiteral("UI %1, worker %2").arg(uiNice).arg(workerNice)));
        // Read again afterwards to show that lowering the worker left the UI thread's own priority
        // alone.
        QCOMPARE(getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())), uiNice);
    }
#endif
};

// Creates the application object that the timer and the event loop rely on.
QTEST_MAIN(TstWorkerDecode)
#include "tst_worker_decode.moc"
