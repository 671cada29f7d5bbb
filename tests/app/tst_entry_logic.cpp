// The sign-in and registration model without a window: input rules, the service's refusals in words,
// and how long each message stays.
#include "await_task.h"
#include "backend_test.h"
#include "core/global/auth_service.h"
#include "fake_backend.h"
#include "features/entry/entry_logic.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

using Response = FakeBackend::Response;

namespace {
// The combined text names only the lower password limit, while kPw gives 6 to 12, so it is a text
// of its own and not kId and kPw joined. The tests compare it exactly, line break included.
const QString kBoth =
    QStringLiteral("아이디는 4~12자 영문/숫자여야 하고,\n비밀번호는 6자 이상이어야 합니다.");
const QString kId = QStringLiteral("아이디는 4~12자 영문/숫자여야 합니다.");
const QString kPw = QStringLiteral("비밀번호는 6~12자여야 합니다.");
const QString kUnknown = QStringLiteral("알 수 없는 오류가 발생했습니다.");

// Transient messages last this long here instead of the product's second (see messageTimerIsOneSecond).
constexpr int kClearMs = 300;
const QString kUnreachable = QStringLiteral("서버에 연결할 수 없습니다. 인터넷 연결을 확인해주세요.");
const QString kInsecure = QStringLiteral("보안 연결(https)이 아닌 주소에는 연결할 수 없습니다.");

// Times a transient message: from the notification that shows it to the one that clears it.
class MessageClock {
public:
    // Build the clock after the logic and before the action that shows the message. Declared in
    // that order on the stack, it is destroyed first, which matters because the lambda keeps a
    // reference to the logic and a pointer to the clock.
    explicit MessageClock(EntryLogic& logic) {
        m_clock.start();
        // No context object is passed, so Qt cannot drop this connection when the clock dies. The
        // stored handle lets the destructor do it; without that, a later notification would write
        // into a dead object.
        m_connection = QObject::connect(&logic, &EntryLogic::changed, [this, &logic] {
            // Only the first showing and the first clearing are recorded. A message shown later in
            // the same test, such as the registration one in unreachedServiceIsSaidLongEnough,
            // leaves the figures alone.
            if (!logic.message().isNull() && m_shownAt < 0)
                m_shownAt = m_clock.elapsed();
            else if (logic.message().isNull() && m_shownAt >= 0 && m_clearedAt < 0)
                m_clearedAt = m_clock.elapsed();
        });
    }
    ~MessageClock() { QObject::disconnect(m_connection); }
    bool cleared() const { return m_clearedAt >= 0; }
    // Meaningful only once cleared() is true. Before that m_clearedAt is still -1, so a message
    // shown at 12 ms would give -13.
    qint64 shownFor() const { return m_clearedAt - m_shownAt; }

private:
    QElapsedTimer m_clock;
    QMetaObject::Connection m_connection;
    // -1 means not seen yet; 0 would not do, since elapsed() can return 0 for a message shown at
    // once.
    qint64 m_shownAt = -1;
    qint64 m_clearedAt = -1;
};
} // namespace

class TstEntryLogic : public BackendTest {
    Q_OBJECT

public:
    // Set in the constructor so that the shorter time is in force before the first slot builds an
    // EntryLogic.
    TstEntryLogic() { EntryLogic::setDefaultMessageClearMs(kClearMs); }

private slots:
    void messageTimerIsOneSecond() {
        QCOMPARE(EntryLogic::productMessageClearMs, 1000);
        // Zero does not mean clear at once: it brings back the product's 1000 ms, as the next
        // comparison shows.
        EntryLogic::setDefaultMessageClearMs(0);
        QCOMPARE(EntryLogic().messageClearMs(), 1000);
        // The default is shared by the whole class, so it has to go back to kClearMs. The time
        // limits in the later tests are worked out from that value.
        EntryLogic::setDefaultMessageClearMs(kClearMs);
        QCOMPARE(EntryLogic().messageClearMs(), kClearMs);
        // With 1000 ms as the base, this holds the factor to at least 3.
        QVERIFY(EntryLogic::productMessageClearMs * EntryLogic::readingFactor >= 3000);
    }

    // A service that cannot be reached, or an address the client refuses, is said in words that point
    // at the cause, and the message stays three times as long as the others.
    void unreachedServiceIsSaidLongEnough_data() {
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<QString>("message");
        // An empty base URL tells the test to close the fake server instead of changing the
        // address.
        QTest::addRow("connection refused") << QString() << kUnreachable;
        QTest::addRow("plain http address") << QStringLiteral("http://example.com") << kInsecure;
    }

    void unreachedServiceIsSaidLongEnough() {
        QFETCH(QString, baseUrl);
        QFETCH(QString, message);
        if (baseUrl.isEmpty())
            backend->close();
        else
            AuthService::instance().client().setBaseUrl(baseUrl);
        // Built only after the connection has been spoiled, so the login below meets the failure
        // on its first attempt.
        EntryLogic logic;
        MessageClock clock(logic);
        // Both inputs satisfy the length and character rules, so the refusal comes from the
        // connection and not from validation.
        QVERIFY(!awaitTask(logic.login(QStringLiteral("seller1"), QStringLiteral("secret12"))));
        QCOMPARE(logic.message(), message);
        // Neither field is marked, because what the user typed is not the cause.
        QVERIFY(!logic.idError() && !logic.passwordError());
        QTRY_VERIFY_WITH_TIMEOUT(logic.message().isNull(), 5000);
        // The lower limit allows for a timer that ends 5 % early and 10 ms of late start. With a
        // factor of 3 it is 300 * 3 * 95 / 100 - 10 = 845 ms, far above what an ordinary 300 ms
        // message would reach.
        QVERIFY2(clock.shownFor() >= kClearMs * EntryLogic::readingFactor * 95 / 100 - 10,
                 qPrintable(QString::number(clock.shownFor())));

        // Registration says the same, and keeps it until the next action like its other errors.
        QVERIFY(!awaitTask(logic.regist(QStringLiteral("seller1"), QStringLiteral("secret12"))));
        QCOMPARE(logic.message(), message);
    }

    // The rows sit on both sides of each limit: ids of 3, 4, 12 and 13 characters, passwords of 5,
    // 6, 12 and 13.
    void validation_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("idError");
        QTest::addColumn<bool>("passwordError");
        QTest::addColumn<QString>("message");
        QTest::addRow("4-char id and 6-char password pass")
            << "abcd" << "123456" << false << false << QString();
        QTest::addRow("12-char id and 12-char password pass")
            << "abcdEFGH1234" << "123456789012" << false << false << QString();
        QTest::addRow("3-char id") << "ab1" << "123456" << true << false << kId;
        QTest::addRow("13-char id") << "abcdefghijklm" << "123456" << true << false << kId;
        QTest::addRow("Hangul in id") << "abc가" << "123456" << true << false << kId;
        QTest::addRow("space in id") << "abc d" << "123456" << true << false << kId;
        // Five characters would be long enough, so this id fails on the space alone. Trimming it
        // first would turn it into the valid "abcd".
        QTest::addRow("trailing space is not trimmed") << "abcd " << "123456" << true << false << kId;
        QTest::addRow("underscore in id") << "abc_d" << "123456" << true << false << kId;
        QTest::addRow("empty id") << "" << "123456" << true << false << kId;
        QTest::addRow("5-char password") << "abcd" << "12345" << false << true << kPw;
        QTest::addRow("13-char password") << "abcd" << "1234567890123" << false << true << kPw;
        // The letters-and-digits rule belongs to the id only; these eight characters include
        // Hangul, a space and symbols.
        QTest::addRow("password of any characters")
            << "abcd" << "비밀 번호_!@" << false << false << QString();
        QTest::addRow("emoji count as one character")
            << "abcd" << "😀😀😀😀😀😀" << false << false << QString();
        QTest::addRow("both wrong") << "ab1" << "12345" << true << true << kBoth;
    }

    void validation() {
        QFETCH(QString, id);
        QFETCH(QString, password);
        QFETCH(bool, idError);
        QFETCH(bool, passwordError);
        QFETCH(QString, message);
        EntryLogic logic;
        QSignalSpy changed(&logic, &EntryLogic::changed);
        // Called directly, so neither a request nor a task is involved and the result can be read
        // at once.
        const bool ok = logic._validateInputs(id, password);
        QCOMPARE(ok, !idError && !passwordError);
        QCOMPARE(logic.idError(), idError);
        QCOMPARE(logic.passwordError(), passwordError);
        QCOMPARE(logic.message(), message);
        // Valid input notifies nobody. Invalid input notifies once, even when both fields fail, so
        // listeners do not see one mark without the other.
        QCOMPARE(changed.count(), ok ? 0 : 1);
    }

    void validationMessageClearsAfterOneSecondMarksStay() {
        EntryLogic logic;
        MessageClock clock(logic);
        QVERIFY(!awaitTask(logic.login(QStringLiteral("ab1"), QStringLiteral("12345"))));
        // Input that breaks the rules is turned away locally; nothing may reach the server.
        QVERIFY(backend->requests().isEmpty());
        QCOMPARE(logic.message(), kBoth);
        QTRY_VERIFY_WITH_TIMEOUT(logic.message().isNull(), 2000);
        // It stayed its whole time, measured, not slept: a coarse timer may end up to 5 % early, and the
        // clock starts at the notification, a few ms after the timer (more under the sanitizers).
        QVERIFY(clock.cleared());
        // For the 300 ms message the limit is 285 - 10 = 275 ms.
        QVERIFY2(clock.shownFor() >= kClearMs * 95 / 100 - 10, qPrintable(QString::number(clock.shownFor())));
        // The timer takes away only the text. The marks outlive it, so the user can still see
        // which fields to correct.
        QVERIFY(logic.idError());
        QVERIFY(logic.passwordError());
    }

    void loginErrors_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("idError");
        QTest::addColumn<bool>("passwordError");
        // An unknown id marks both fields, whereas a wrong password marks only the password, since
        // the id was found.
        QTest::addRow("unknown id") << 404 << "USER_NOT_FOUND" << "존재하지 않는 아이디입니다." << true
                                    << true;
        QTest::addRow("wrong password")
            << 400 << "WRONG_PASSWORD" << "비밀번호가 일치하지 않습니다." << false << true;
        QTest::addRow("other code") << 400 << "RATE_LIMITED" << kUnknown << true << true;
        QTest::addRow("no code") << 500 << QString() << kUnknown << true << true;
        // Status 0 is this table's sign for a server that is closed before the login.
        QTest::addRow("no answer") << 0 << QString() << kUnreachable << false << false;
    }

    void loginErrors() {
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(bool, idError);
        QFETCH(bool, passwordError);
        QJsonObject body{{"message", "x"}};
        // A null code leaves the key out of the body altogether, which is the case the "no code"
        // row needs.
        if (!code.isNull())
            body.insert("errorCode", code);
        backend->on("POST", "/auth/login", Response::json(status, body));
        if (status == 0)
            backend->close();
        EntryLogic logic;
        const bool ok = awaitTask(logic.login(QStringLiteral("seller1"), QStringLiteral("secret12")));
        QVERIFY(!ok);
        QCOMPARE(logic.message(), message);
        QCOMPARE(logic.idError(), idError);
        QCOMPARE(logic.passwordError(), passwordError);
        // The loading state has to end on failure as well as on success.
        QVERIFY(!logic.isLoading());
        QVERIFY(!AuthService::instance().isLoggedIn());
        // The limit must cover the longer stay of the "no answer" row: 900 ms with a factor of 3.
        QTRY_VERIFY_WITH_TIMEOUT(logic.message().isNull(), 2500);
        QCOMPARE(logic.idError(), idError);
    }

    // Login accepts 200 only. A 201 that carries a token still returns false, and it does so
    // silently, with no message set.
    void loginNon200SuccessIsFalseWithoutMessage() {
        backend->on("POST", "/auth/login", Response::json(201, QJsonObject{{"token", "a.b.c"}}));
        EntryLogic logic;
        QVERIFY(!awaitTask(logic.login(QStringLiteral("seller1"), QStringLiteral("secret12"))));
        QVERIFY(logic.message().isNull());
        QVERIFY(!logic.isLoading());
    }

    void registErrors_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("passwordError");
        QTest::addRow("taken id marks only the id")
            << "USER_ALREADY_EXISTS" << "존재하는 아이디입니다." << false;
        QTest::addRow("anything else marks both") << "" << kUnknown << true;
    }

    void registErrors() {
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(bool, passwordError);
        // Both rows answer with 409, so the error code alone decides the text and the marks.
        backend->on("POST", "/auth/regist", Response::json(409, QJsonObject{{"errorCode", code}}));
        EntryLogic logic;
        QVERIFY(!awaitTask(logic.regist(QStringLiteral("seller1"), QStringLiteral("secret12"))));
        QCOMPARE(logic.message(), message);
        QVERIFY(logic.idError());
        QCOMPARE(logic.passwordError(), passwordError);
        // Registration errors stay until the next action.
        QTest::qWait(kClearMs * 13 / 10);
        QCOMPARE(logic.message(), message);
        logic.resetErrors();
        QVERIFY(logic.message().isNull());
        QVERIFY(!logic.idError());
    }

    void staleClearTimerDoesNotEraseLaterMessage() {
        backend->on("POST", "/auth/regist",
                    Response::json(409, QJsonObject{{"errorCode", "USER_ALREADY_EXISTS"}}));
        EntryLogic logic;
        // "ab" is too short, so this refusal comes from validation and starts the 300 ms clear
        // timer.
        QVERIFY(!awaitTask(logic.regist(QStringLiteral("ab"), QStringLiteral("secret12"))));
        // 120 ms leaves that timer still running when the second registration replaces the
        // message.
        QTest::qWait(kClearMs * 4 / 10);
        QVERIFY(!awaitTask(logic.regist(QStringLiteral("seller1"), QStringLiteral("secret12"))));
        // 120 + 270 = 390 ms since the first message, so its timer would have fired by now and
        // erased the newer text if it were not tied to its own message.
        QTest::qWait(kClearMs * 9 / 10); // the validation message's time has passed
        QCOMPARE(logic.message(), QStringLiteral("존재하는 아이디입니다."));
    }

    // Unlike login, registration takes a 202 as success. Its message is transient, while
    // registration errors from the server stay.
    void registSuccessIgnoresStatus() {
        backend->on("POST", "/auth/regist", Response::json(202, QJsonObject{}));
        EntryLogic logic;
        QVERIFY(awaitTask(logic.regist(QStringLiteral("seller1"), QStringLiteral("secret12"))));
        QCOMPARE(logic.message(), QStringLiteral("회원가입 성공! 로그인해주세요."));
        QTRY_VERIFY_WITH_TIMEOUT(logic.message().isNull(), 2500);
        QCOMPARE(backend->requestsTo("/auth/regist").size(), 1);
        // The whole object is compared, so an added or missing field in the request fails too.
        QCOMPARE(backend->requestsTo("/auth/regist").first().json().toObject(),
                 (QJsonObject{{"id", "seller1"}, {"password", "secret12"}}));
    }
};

QTEST_MAIN(TstEntryLogic)
#include "tst_entry_logic.moc"
