// The settings model without a window: the marketplaces' status answers, the event stream's line reader,
// and a synchronisation run as the person sees it (the cover's lines, the last message, the reload).
#include "await_task.h"
#include "core/global/auth_service.h"
#include "core/global/detached.h"
#include "core/global/sse_line_reader.h"
#include "domain_test.h"
#include "fake_backend.h"
#include "features/setting/setting_logic.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using Response = FakeBackend::Response;
using Kind = UserFeedback::Kind;
// Streamed body parts, each with its delay after the one before.
using Chunks = QList<QPair<int, QByteArray>>;

namespace {
// Builds one complete event: a data line plus the blank line that ends it. `sse("{}")` gives
// `data: {}` followed by two line feeds, so rows that need a half-sent or oddly ended line spell
// out their bytes instead.
QByteArray sse(const char* json) {
    return QByteArray("data: ") + json + "\n\n";
}
} // namespace

// QtTest runs init() and cleanup() around each data row as well as each plain test, so a row
// starts with its own backend, signed-in session, recorded window and model. Rows can therefore
// replace canned answers without affecting the next one.
class TstSettingLogic : public QObject {
    Q_OBJECT

    FakeBackend* backend = nullptr;
    // Must outlive the model: cleanup() deletes the owner first, so feedback sent while the model
    // is being torn down still has a recorder to go to.
    std::unique_ptr<domain_test::RecordedFeedback> window;
    // Holds the model and the screen that stands for the settings page.
    QObject* owner = nullptr;
    // A child of `owner`, so it is deleted with it. In deletingTheModelMidSyncHidesTheOverlay it
    // outlives the model that is deleted there.
    QObject* page = nullptr;
    // Also a child of `owner`; deleting the owner ends the model, and tests do not delete it
    // themselves.
    SettingLogic* logic = nullptr;
    // Counts calls of onSyncCompleted. A run that ends with a done event must raise it to 1;
    // failed or cut-off runs must leave it at 0.
    int reloads = 0;

    // Wraps the given markets in the answer's outer object. An empty argument gives
    // `{"linkedMarkets":{}}`, a valid answer in which no market is registered. A later call
    // replaces the answer set by an earlier one, which statusAnswers() depends on.
    void status(const QJsonObject& linked) {
        backend->on("GET", "/api/status", Response::json(200, QJsonObject{{"linkedMarkets", linked}}));
    }

private slots:
    void initTestCase() { domain_test::prepare(); }

    // The order matters: the session needs the backend's address, the login needs its canned
    // answer, and the status answer and the recorded window are in place before the model is
    // built, so nothing it does early meets a missing route or window.
    void init() {
        backend = new FakeBackend(this);
        domain_test::resetSession(backend->baseUrl());
        backend->on("POST", "/auth/login", Response::json(200, QJsonObject{{"token", "a.b.c"}}));
        awaitTask(AuthService::instance().login(QStringLiteral("seller1"), QStringLiteral("secret1")));
        status({});
        window = std::make_unique<domain_test::RecordedFeedback>();
        owner = new QObject();
        logic = new SettingLogic(owner);
        page = new QObject(owner);
        reloads = 0;
        // What the page does with a finished run: refresh every page.
        logic->onSyncCompleted = [this] { ++reloads; };
    }

    // Takes things down in reverse order of need: the model and page first, then the window they
    // report to, then the backend that may still hold their open requests.
    void cleanup() {
        delete owner;
        window.reset();
        delete backend;
        backend = nullptr;
    }

    // The last three or four rows differ in why an answer is unusable, but share one outcome:
    // statusAnswers() first loads naver as linked and synced, so "RLS,---,---" means that earlier
    // state survived.
    void statusAnswers_data() {
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected"); // naver/zigzag/cafe24 as R(egistered)L(inked)S(ynced) or -
        QTest::addRow("naver linked only")
            << 200 << QByteArray(R"({"linkedMarkets":{"naver":{"isLinked":true}}})") << "RL-,---,---";
        // Being registered depends on the key being present, not on its content: zigzag with an
        // empty object reads as R--, while a missing market reads as ---.
        QTest::addRow("all states")
            << 200
            << QByteArray(
                   R"({"linkedMarkets":{"naver":{"isLinked":true,"isSynced":true},"zigzag":{},"cafe24":{"isLinked":true,"isSynced":false}}})")
            << "RLS,R--,RL-";
        // An object without linkedMarkets is a valid answer, so it clears the earlier RLS. This
        // differs from the rows below, where the answer cannot be used and the earlier state
        // stays.
        QTest::addRow("no linkedMarkets means none") << 200 << QByteArray("{}") << "---,---,---";
        QTest::addRow("server error keeps previous") << 500 << QByteArray("{}") << "RLS,---,---";
        QTest::addRow("array answer keeps previous") << 200 << QByteArray("[1,2]") << "RLS,---,---";
        QTest::addRow("linkedMarkets as text keeps previous")
            << 200 << QByteArray(R"({"linkedMarkets":"x"})") << "RLS,---,---";
    }

    // Runs two checks: a quiet one that loads a known state, then a notifying one with the row's
    // answer. Without the first, a kept state and an empty state would look the same.
    void statusAnswers() {
        QFETCH(int, httpStatus);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        status({{"naver", QJsonObject{{"isLinked", true}, {"isSynced", true}}}});
        awaitTask(logic->_checkAllConnections(false));
        Response r = Response::text(httpStatus, body, "application/json");
        backend->on("GET", "/api/status", r);
        QSignalSpy changed(logic, &SettingLogic::changed);
        awaitTask(logic->_checkAllConnections(true));
        // One notification is expected for unusable answers too, so listeners hear that the check
        // has ended even when the statuses stay as they were.
        QCOMPARE(changed.count(), 1);
        QStringList got;
        // The joined text relies on statuses() giving naver, zigzag and cafe24 in that order, the
        // order of the expected column.
        for (const auto& [market, s] : logic->statuses())
            got << QString(s.registered ? "R" : "-") + (s.isLinked ? "L" : "-") + (s.isSynced ? "S" : "-");
        QCOMPARE(got.join(','), expected);

        // A second spy starts from zero, so the signal counted above does not mix with what
        // loadDatas() might emit; loading must finish without a change signal.
        QSignalSpy silent(logic, &SettingLogic::changed);
        awaitTask(logic->loadDatas());
        QCOMPARE(silent.count(), 0);
    }

    void anOlderStatusAnswerArrivingLateIsDropped() {
        // The first check is answered slowly with the state from before a sync, the second at once with
        // the synchronised state: the late first answer must not put the old state back.
        int calls = 0;
        // The answer depends on arrival order: call 0 gets isSynced false after 400 ms, and later
        // calls get isSynced true at once.
        backend->on("GET", "/api/status", [&calls](const FakeBackend::Request&) {
            const bool first = calls++ == 0;
            return Response::json(
                200,
                QJsonObject{{"linkedMarkets",
                             QJsonObject{{"naver", QJsonObject{{"isLinked", true}, {"isSynced", !first}}}}}},
                first ? 400 : 0);
        });
        auto older = logic->_checkAllConnections(true);
        // Waits until the backend has received the older request before the newer one starts.
        // Otherwise the two could arrive in the other order, and the slow, outdated answer would
        // go to the wrong check.
        QTRY_COMPARE(backend->requestsTo("/api/status").size(), 1);
        awaitTask(logic->_checkAllConnections(true));
        QVERIFY(logic->status(MarketType::naver).isSynced);
        // Waiting for the older task makes sure its late answer has been handled; without this the
        // last check could pass simply because the answer had not come yet.
        awaitTask(std::move(older));
        QVERIFY(logic->status(MarketType::naver).isSynced);
    }

    // Each row lists network chunks and the lines expected from them. The cuts fall in awkward
    // places on purpose, since a chunk border says nothing about where a line ends.
    void lineReader_data() {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QStringList>("lines");
        QTest::addRow("LF") << QList<QByteArray>{"a\nb\n"} << QStringList{"a", "b"};
        QTest::addRow("CR") << QList<QByteArray>{"a\rb\r"} << QStringList{"a", "b"};
        // A CR at the end of one chunk already ends the line, so the LF opening the next chunk
        // belongs to the same ending. Treating it as a new one would give "a", "", "b".
        QTest::addRow("CRLF split across chunks")
            << QList<QByteArray>{"a\r", "\nb\r\n"} << QStringList{"a", "b"};
        // Empty lines must come through because a blank line is what ends an event in the stream
        // format.
        QTest::addRow("empty lines kept") << QList<QByteArray>{"a\n\nb\n"} << QStringList{"a", "", "b"};
        QTest::addRow("line split across chunks")
            << QList<QByteArray>{"da", "ta: x", "\n"} << QStringList{"data: x"};
        // Each of these characters takes three bytes in UTF-8. The first chunk has 3 + 3 + 1 = 7
        // bytes, and the second brings the missing two plus the line feed, so decoding must wait
        // for the whole character.
        QTest::addRow("Hangul split inside a character")
            << QList<QByteArray>{QByteArray("네이\xEB", 7), QByteArray("\xB2\x84\n", 3)}
            << QStringList{QStringLiteral("네이버")};
        QTest::addRow("last line without an end") << QList<QByteArray>{"a\nb"} << QStringList{"a", "b"};
    }

    void lineReader() {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, lines);
        SseLineReader reader;
        QStringList got;
        for (const QByteArray& c : chunks) {
            const auto r = reader.feed(c);
            QVERIFY(!r.malformed);
            got << r.lines;
        }
        // finish() hands out what is left when the body ends: for "a\nb", feed() gives "a" and "b"
        // comes from here. When the last line was already ended, it adds nothing.
        got << reader.finish().lines;
        QCOMPARE(got, lines);
    }

    // 0xC3 opens a two-byte character, but 0x28 is not a continuation byte. The good line "ok"
    // ahead of it in the same chunk does not prevent the malformed flag.
    void lineReaderRefusesMalformedUtf8() {
        SseLineReader reader;
        QVERIFY(reader.feed(QByteArray("ok\n\xC3\x28\n", 6)).malformed);
    }

    // A line may be as long as the cap and no longer, however it is cut into chunks; every byte is
    // looked at once, nothing past the cap is kept, and nothing after the refusal is read.
    void lineReaderBounds_data() {
        QTest::addColumn<QByteArray>("before"); // complete lines ahead of the long one
        QTest::addColumn<qsizetype>("lineBytes");
        QTest::addColumn<QByteArray>("ending");
        QTest::addColumn<qsizetype>("chunkBytes");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("refused");
        constexpr qsizetype cap = SseLineReader::kMaxLineBytes;
        QTest::addRow("at the cap, LF, 64 KB chunks")
            << QByteArray() << cap << QByteArray("\n") << qsizetype(65536) << QStringList{"x"} << false;
        // The chunk size puts the cut inside the line ending: 3 bytes of "a\r\n", the long line,
        // and its CR add up to cap + 4, so the LF starts the second chunk.
        QTest::addRow("at the cap, CR LF split") << QByteArray("a\r\n") << cap << QByteArray("\r\nb\n")
                                                 << cap + 4 << QStringList{"a", "x", "b"} << false;
        // No line end follows, so the long line can only come out of finish(); a line of exactly
        // the cap is still accepted there.
        QTest::addRow("at the cap, ended by the body")
            << QByteArray() << cap << QByteArray() << qsizetype(4096) << QStringList{"x"} << false;
        QTest::addRow("one byte over, 64 KB chunks")
            << QByteArray() << cap + 1 << QByteArray("\n") << qsizetype(65536) << QStringList{} << true;
        // The whole body fits in one chunk, so one feed() must both return the complete lines "a"
        // and "b" and report the refusal.
        QTest::addRow("one byte over, one chunk") << QByteArray("a\nb\n") << cap + 1 << QByteArray("\n")
                                                  << 3 * cap << QStringList{"a", "b"} << true;
        QTest::addRow("4 MB without an end, 1 KB chunks")
            << QByteArray("a\n") << 4 * cap << QByteArray() << qsizetype(1024) << QStringList{"a"} << true;
        // The "b" after the oversized line is missing from the expected lines: a refused reader
        // does not pick up again at the next line end.
        QTest::addRow("4 MB then more lines, one chunk")
            << QByteArray() << 4 * cap << QByteArray("\nb\n") << 5 * cap << QStringList{} << true;
    }

    // Cuts the body into fixed-size chunks and keeps feeding after a refusal, so the loop also
    // checks that the reader stays stopped.
    void lineReaderBounds() {
        QFETCH(QByteArray, before);
        QFETCH(qsizetype, lineBytes);
        QFETCH(QByteArray, ending);
        QFETCH(qsizetype, chunkBytes);
        QFETCH(QStringList, lines);
        QFETCH(bool, refused);
        constexpr qsizetype cap = SseLineReader::kMaxLineBytes;
        const QByteArray body = before + QByteArray(lineBytes, 'x') + ending;
        SseLineReader reader;
        QStringList got;
        bool tooLong = false;
        qint64 scannedAtRefusal = -1;
        for (qsizetype at = 0; at < body.size(); at += chunkBytes) {
            const auto r = reader.feed(body.mid(at, chunkBytes));
            QVERIFY(!r.malformed);
            // Checked after each feed(), not just at the end, so a buffer that grows past the cap
            // and shrinks again between chunks is noticed.
            QVERIFY2(reader.bytesHeld() <= cap, qPrintable(QString::number(reader.bytesHeld())));
            got << r.lines;
            if (r.tooLong) {
                // The refusal may be reported once; later chunks must be ignored without raising
                // it again.
                QVERIFY(!tooLong);
                tooLong = true;
                scannedAtRefusal = reader.bytesScanned();
            }
        }
        const auto last = reader.finish();
        got << last.lines;
        // finish() can raise the refusal as well, so both sources are joined before the comparison
        // with the row.
        tooLong = tooLong || last.tooLong;
        QCOMPARE(tooLong, refused);
        QCOMPARE(reader.hasFailed(), refused);
        for (QString& line : got)
            line.truncate(1); // the long line by its first character
        QCOMPARE(got, lines);
        // Going over the unfinished line again for each new chunk would push this count above the
        // body size, which is how repeated scanning shows up.
        QVERIFY(reader.bytesScanned() <= body.size());
        if (refused) {
            // Scanning stopped at the first byte past the cap, whatever came after it.
            QCOMPARE(reader.bytesScanned(), scannedAtRefusal);
            // For the row starting with "a\n" this is 2 + cap + 1: the earlier lines, the
            // permitted length, and the one byte that proves the line too long.
            QCOMPARE(scannedAtRefusal, before.size() + cap + 1);
            // The part collected so far is dropped on refusal instead of being kept until the
            // reader goes away.
            QCOMPARE(reader.bytesHeld(), 0);
        }
    }

    // Each row pairs a server answer with what the person should see. An empty final text means no
    // notification at all, and finalKind is then not compared.
    void stream_data() {
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QStringList>("overlayTexts"); // progress texts shown, in order
        QTest::addColumn<QString>("finalText");        // last notification ("" for none)
        QTest::addColumn<int>("finalKind");
        QTest::addColumn<int>("expectedReloads");
        QTest::addColumn<bool>("signsOut");
        const int ok = int(Kind::success), bad = int(Kind::error);
        // The overlay has one line per type, in order of first appearance. The second product
        // message replaces the first line in place, giving "상품 20개" above "주문 5건" instead of a
        // third line.
        QTest::addRow("two types then the first again")
            << 200
            << QList<QByteArray>{sse(R"({"status":"progress","type":"product","message":"상품 10개"})"),
                                 sse(R"({"status":"progress","type":"order","message":"주문 5건"})"),
                                 sse(R"({"status":"progress","type":"product","message":"상품 20개"})"),
                                 sse(R"({"status":"done"})")}
            << QStringList{"상품 10개", "상품 10개\n주문 5건", "상품 20개\n주문 5건"}
            << "🎉 네이버 동기화 완료!" << ok << 1 << false;
        // A type without a message still takes its line, so the next type gives an empty first
        // line followed by "b". With no done or error event, there is neither a notification nor a
        // reload.
        QTest::addRow("progress without message")
            << 200
            << QList<QByteArray>{sse(R"({"status":"progress","type":"a"})"),
                                 sse(R"({"status":"progress","type":"b","message":"b"})")}
            << QStringList{"", "\nb"} << "" << 0 << 0 << false;
        // The server's own message is not what the person gets: this row and the next expect the
        // same fixed text, with or without a message in the event.
        QTest::addRow("error with message")
            << 200 << QList<QByteArray>{sse(R"({"status":"error","message":"토큰 만료"})")} << QStringList{}
            << "동기화 요청을 완료하지 못했습니다." << bad << 0 << false;
        QTest::addRow("error without message")
            << 200 << QList<QByteArray>{sse(R"({"status":"error"})")} << QStringList{}
            << "동기화 요청을 완료하지 못했습니다." << bad << 0 << false;
        QTest::addRow("401 signs out") << 401 << QList<QByteArray>{"{}"} << QStringList{}
                                       << "동기화 요청을 완료하지 못했습니다." << bad << 0 << true;
        QTest::addRow("500") << 500 << QList<QByteArray>{"{}"} << QStringList{}
                             << "동기화 요청을 완료하지 못했습니다." << bad << 0 << false;
        // A comment line changes nothing on the overlay. The body ending early closes the overlay
        // quietly, without success or error text.
        QTest::addRow("body ends without a final event")
            << 200
            << QList<QByteArray>{": keep-alive\n\n", sse(R"({"status":"progress","type":"a","message":"x"})")}
            << QStringList{"x"} << "" << 0 << 0 << false;
        // The last character of the name is cut after its first byte. Decoding packet by packet
        // would damage it, so bytes must be gathered up to the line end first.
        QTest::addRow("UTF-8 split across packets and CRLF")
            << 200
            << QList<QByteArray>{QByteArray(
                                     "data: {\"status\":\"progress\",\"type\":\"a\",\"message\":\"네이"),
                                 QByteArray("\xEB", 1), QByteArray("\xB2\x84\"}\r", 4),
                                 QByteArray("\n\r\ndata: {\"status\":\"done\"}\r\n")}
            << QStringList{"네이버"} << "🎉 네이버 동기화 완료!" << ok << 1 << false;
        // Broken JSON, fields other than data and an unknown status are skipped one by one; the
        // run goes on to show "ok" and finish normally.
        QTest::addRow("malformed line ignored")
            << 200
            << QList<QByteArray>{"data: {not json\n", "event: x\nid: 3\nretry: 1\n",
                                 sse(R"({"status":"weird"})"),
                                 sse(R"({"status":"progress","type":"a","message":"ok"})"),
                                 sse(R"({"status":"done"})")}
            << QStringList{"ok"} << "🎉 네이버 동기화 완료!" << ok << 1 << false;
    }

    // Plays one row through a whole run: sign in, stream, overlay, last notification, reload
    // count, and the status check that follows.
    void stream() {
        QFETCH(int, httpStatus);
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, overlayTexts);
        QFETCH(QString, finalText);
        QFETCH(int, finalKind);
        QFETCH(int, expectedReloads);
        QFETCH(bool, signsOut);
        // Signs in again with a token different from the one in init(), so the authorization
        // header checked below must come from the latest login.
        backend->on("POST", "/auth/login", Response::json(200, QJsonObject{{"token", "stored.tok.en"}}));
        awaitTask(AuthService::instance().login(QStringLiteral("seller1"), QStringLiteral("secret1")));
        Response r = Response::text(httpStatus, "", "text/event-stream");
        // The 40 ms gaps make the parts arrive separately, which keeps the cuts in the rows
        // meaningful.
        for (const QByteArray& c : chunks)
            r.chunks.append({40, c});
        backend->on("GET", "/api/sync", r);
        // Removes requests made during setup, so those looked up below belong to this run.
        backend->clearRequests();
        awaitTask(logic->syncNaver(page));
        QTRY_VERIFY(!window->busy());
        QStringList shown;
        // Leaves out the opening text and joins direct repeats: opening, "x", "x" becomes just
        // "x". A text that comes back after a different one is kept, so the order of updates still
        // shows.
        for (const QString& m : window->busyTexts())
            if (m != QStringLiteral("네이버 동기화중...") && (shown.isEmpty() || shown.last() != m))
                shown << m;
        QCOMPARE(shown, overlayTexts);
        const auto syncRequest = backend->requestsTo("/api/sync").first();
        QCOMPARE(syncRequest.query, QStringLiteral("market=naver"));
        QCOMPARE(syncRequest.header("accept"), QByteArray("text/event-stream"));
        QCOMPARE(syncRequest.header("authorization"), QByteArray("Bearer stored.tok.en"));
        if (signsOut) {
            // Signed out: the sign-in screen replaces the page and says what there is to say.
        } else if (finalText.isEmpty()) {
            QVERIFY(window->shown().isEmpty());
        } else {
            QVERIFY(!window->shown().isEmpty());
            QCOMPARE(window->text(), finalText);
            QCOMPARE(int(window->shown().last().first), finalKind);
        }
        QCOMPARE(reloads, expectedReloads);
        // Expected for each row, failures and the 401 included: the statuses are asked for again
        // however the run ended.
        QTRY_VERIFY(!backend->requestsTo("/api/status").isEmpty());
        QTRY_COMPARE(!AuthService::instance().isLoggedIn(), signsOut);
    }

    void streamRefusesPlainHttpToAnotherHost() {
        AuthService::instance().client().setBaseUrl(QStringLiteral("http://198.51.100.7:8080"));
        awaitTask(logic->syncNaver(page));
        // The client is shared through the singleton, so its address is put back before the
        // checks; a failing check leaves the function at once and would skip anything after it.
        AuthService::instance().client().setBaseUrl(backend->baseUrl());
        QVERIFY(backend->requestsTo("/api/sync").isEmpty());
        QVERIFY(!window->busy());
        QCOMPARE(window->text(), QStringLiteral("동기화 요청을 완료하지 못했습니다."));
    }

    // The run ends, and the overlay goes, when the stream falls silent, keeps sending bytes without ever
    // ending a line, or sends a line longer than the reader takes.
    void streamEndsWithoutCompleteLines_data() {
        QTest::addColumn<Chunks>("chunks");
        const QByteArray progress = sse(R"({"status":"progress","type":"a","message":"x"})");
        const QByteArray done = sse(R"({"status":"done"})");
        // Keep-alive comments restart the time-out; then the service falls silent.
        QTest::addRow("silence") << Chunks{
            {10, ": keep-alive\n\n"}, {300, ": keep-alive\n\n"}, {300, progress}, {8000, done}};
        Chunks trickle{{10, ": keep-alive\n\n"}, {300, progress}, {10, "data: "}};
        // Forty bytes at 200 ms intervals last 8 seconds, with no gap near the 1000 ms limit. A
        // time-out restarted by arriving bytes would not fire here; it has to follow completed
        // lines.
        for (int i = 0; i < 40; ++i)
            trickle.append({200, "x"});
        trickle.append({10, "\n\n" + done});
        QTest::addRow("bytes without a line end") << trickle;
        // The "data: " prefix counts towards the line, making it 6 bytes longer than the cap. The
        // done event after it must not turn the run into a success.
        QTest::addRow("line over the cap")
            << Chunks{{10, progress},
                      {10, "data: " + QByteArray(SseLineReader::kMaxLineBytes, 'x')},
                      {10, "\n\n" + done}};
    }

    void streamEndsWithoutCompleteLines() {
        QFETCH(Chunks, chunks);
        // Shortens the wait before the run starts, so the rows end within seconds and well ahead
        // of their late done events.
        logic->streamIdleTimeoutMs = 1000;
        Response r = Response::text(200, "", "text/event-stream");
        r.chunks = chunks;
        backend->on("GET", "/api/sync", r);
        awaitTask(logic->syncNaver(page));
        // The progress text proves the stream was being read before it was cut off, so the failure
        // below is not one of connecting.
        QVERIFY(window->busyTexts().contains(QStringLiteral("x")));
        // Checked without waiting: by the time the task has finished, the overlay must already be
        // gone.
        QVERIFY(!window->busy());
        QCOMPARE(window->text(), QStringLiteral("동기화 요청을 완료하지 못했습니다."));
        QCOMPARE(window->shown().last().first, Kind::error);
        QCOMPARE(reloads, 0);
    }

    void deletingTheModelMidSyncHidesTheOverlay() {
        Response r = Response::text(200, "", "text/event-stream");
        r.chunks = {{10, sse(R"({"status":"progress","type":"a","message":"상품 10개"})")},
                    {10000, sse(R"({"status":"done"})")}};
        backend->on("GET", "/api/sync", r);
        auto* doomed = new SettingLogic(owner);
        // Started without awaiting it, since the test has to carry on and delete the model while
        // the stream is still open.
        runDetached(doomed->syncNaver(page), QStringLiteral("sync"));
        // Deleting before the overlay is up would prove nothing, so the test first waits for the
        // progress text.
        QTRY_COMPARE(window->busyText(), QStringLiteral("상품 10개"));
        QVERIFY(window->busy());
        delete doomed;
        // QTRY_VERIFY gives up after 5 seconds by default, while the done event is 10 seconds
        // away. The overlay can therefore only pass this check by going because of the deletion.
        QTRY_VERIFY(!window->busy());
    }
};

QTEST_MAIN(TstSettingLogic)
#include "tst_setting_logic.moc"
