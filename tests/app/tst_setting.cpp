#include "await_task.h"
#include "core/global/auth_service.h"
#include "core/global/detached.h"
#include "core/global/global_loading.h"
#include "core/global/navigator.h"
#include "core/global/secure_store.h"
#include "core/global/sse_line_reader.h"
#include "core/global/webview_manager.h"
#include "core/ui/loading_overlay.h"
#include "core/ui/modal_host.h"
#include "core/ui/notification_bar.h"
#include "core/ui/webview_panel.h"
#include "fake_backend.h"
#include "features/setting/setting_logic.h"
#include "features/setting/setting_page.h"
#include "my_app.h"
#include "test_app.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QWebEngineUrlScheme>
#include <QtTest>

using Response = FakeBackend::Response;
using Kind = NotificationBar::Kind;
// Streamed body parts, each with its delay after the one before.
using Chunks = QList<QPair<int, QByteArray>>;

namespace {
QByteArray sse(const char* json)
{
    return QByteArray("data: ") + json + "\n\n";
}
} // namespace

class TstSetting : public QObject {
    Q_OBJECT

    FakeBackend* backend = nullptr;
    QPointer<MyApp> root;
    SettingLogic* logic = nullptr;
    SettingPage* page = nullptr;
    int reloads = 0;

    void status(const QJsonObject& linked) { backend->on("GET", "/api/status", Response::json(200, QJsonObject{{"linkedMarkets", linked}})); }

    NotificationBar* bar() const { return NotificationBar::of(root); }

    QWidget* card(const QString& key) const { return page->findChild<QWidget*>("card_" + key); }

    QString cardText(const QString& key, const char* name) const
    {
        auto* w = card(key)->findChild<QWidget*>(name);
        if (auto* label = qobject_cast<QLabel*>(w))
            return label->text();
        if (auto* button = qobject_cast<QPushButton*>(w))
            return button->text();
        return {};
    }

    void runDetachedSync(SettingLogic* model) { runDetached(model->syncNaver(page), QStringLiteral("sync")); }

private slots:
    void initTestCase() { test_app::prepare(); }

    void init()
    {
        backend = new FakeBackend(this);
        test_app::resetSession(backend->baseUrl());
        backend->on("POST", "/auth/login", Response::json(200, QJsonObject{{"token", "a.b.c"}}));
        awaitTask(AuthService::instance().login(QStringLiteral("seller1"), QStringLiteral("secret1")));
        status({});
        root = test_app::makeRoot(1280, 860);
        logic = new SettingLogic(root);
        reloads = 0;
        page = new SettingPage(logic, [this] { ++reloads; });
        root->navigator()->replaceAll(page);
        QTRY_VERIFY(page->isVisible());
    }

    void cleanup()
    {
        awaitTask(WebviewManager::instance().hide());
        delete root;
        delete backend;
        backend = nullptr;
    }

    void statusAnswers_data()
    {
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected"); // naver/zigzag/cafe24 as R(egistered)L(inked)S(ynced) or -
        QTest::addRow("naver linked only") << 200 << QByteArray(R"({"linkedMarkets":{"naver":{"isLinked":true}}})") << "RL-,---,---";
        QTest::addRow("all states") << 200
                                    << QByteArray(R"({"linkedMarkets":{"naver":{"isLinked":true,"isSynced":true},"zigzag":{},"cafe24":{"isLinked":true,"isSynced":false}}})")
                                    << "RLS,R--,RL-";
        QTest::addRow("no linkedMarkets means none") << 200 << QByteArray("{}") << "---,---,---";
        QTest::addRow("server error keeps previous") << 500 << QByteArray("{}") << "RLS,---,---";
        QTest::addRow("array answer keeps previous") << 200 << QByteArray("[1,2]") << "RLS,---,---";
        QTest::addRow("linkedMarkets as text keeps previous") << 200 << QByteArray(R"({"linkedMarkets":"x"})") << "RLS,---,---";
    }

    void statusAnswers()
    {
        QFETCH(int, httpStatus);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        status({{"naver", QJsonObject{{"isLinked", true}, {"isSynced", true}}}});
        awaitTask(logic->_checkAllConnections(false));
        Response r = Response::text(httpStatus, body, "application/json");
        backend->on("GET", "/api/status", r);
        QSignalSpy changed(logic, &SettingLogic::changed);
        awaitTask(logic->_checkAllConnections(true));
        QCOMPARE(changed.count(), 1);
        QStringList got;
        for (const auto& [market, s] : logic->statuses())
            got << QString(s.registered ? "R" : "-") + (s.isLinked ? "L" : "-") + (s.isSynced ? "S" : "-");
        QCOMPARE(got.join(','), expected);

        QSignalSpy silent(logic, &SettingLogic::changed);
        awaitTask(logic->loadDatas());
        QCOMPARE(silent.count(), 0);
    }

    void anOlderStatusAnswerArrivingLateIsDropped()
    {
        // The first check is answered slowly with the state from before a sync, the second at once with
        // the synchronised state: the late first answer must not put the old state back.
        int calls = 0;
        backend->on("GET", "/api/status", [&calls](const FakeBackend::Request&) {
            const bool first = calls++ == 0;
            return Response::json(200,
                                  QJsonObject{{"linkedMarkets", QJsonObject{{"naver", QJsonObject{{"isLinked", true},
                                                                                                {"isSynced", !first}}}}}},
                                  first ? 400 : 0);
        });
        auto older = logic->_checkAllConnections(true);
        QTRY_COMPARE(backend->requestsTo("/api/status").size(), 1);
        awaitTask(logic->_checkAllConnections(true));
        QVERIFY(logic->status(MarketType::naver).isSynced);
        awaitTask(std::move(older));
        QVERIFY(logic->status(MarketType::naver).isSynced);
    }

    void cards_data()
    {
        QTest::addColumn<QJsonObject>("entry");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("state");
        QTest::addRow("not registered") << QJsonObject() << "키를 등록하여 연동을 시작" << "등록" << int(SettingPage::CardState::notRegistered);
        QTest::addRow("link error") << QJsonObject{{"isLinked", false}} << "연동 오류" << "수정" << int(SettingPage::CardState::linkError);
        QTest::addRow("needs sync") << QJsonObject{{"isLinked", true}} << "동기화 필요" << "동기화" << int(SettingPage::CardState::needsSync);
        QTest::addRow("synchronised") << QJsonObject{{"isLinked", true}, {"isSynced", true}} << "연동 완료" << "수정" << int(SettingPage::CardState::synchronised);
    }

    void cards()
    {
        QFETCH(QJsonObject, entry);
        QFETCH(QString, subtitle);
        QFETCH(QString, button);
        QFETCH(int, state);
        status(entry.isEmpty() ? QJsonObject{} : QJsonObject{{"zigzag", entry}});
        QTest::mouseClick(page->findChild<QToolButton*>("statusRefresh"), Qt::LeftButton);
        QTRY_COMPARE(card("zigzag")->property("state").toInt(), state);
        QCOMPARE(cardText("zigzag", "statusText"), subtitle);
        QCOMPARE(cardText("zigzag", "cardButton"), button);
        QCOMPARE(cardText("zigzag", "cardTitle"), QStringLiteral("지그재그"));
        QCOMPARE(cardText("naver", "statusText"), QStringLiteral("키를 등록하여 연동을 시작"));
        QVERIFY(!root->loading()->isLoading()); // the refresh button shows no overlay
    }

    // Every state gives a card one height, so the buttons stay where they are as states change.
    void cardsKeepOneHeightInEveryState()
    {
        const QList<QJsonObject> entries = {QJsonObject(), QJsonObject{{"isLinked", false}}, QJsonObject{{"isLinked", true}},
                                            QJsonObject{{"isLinked", true}, {"isSynced", true}}};
        using State = SettingPage::CardState;
        const QList<State> expected = {State::notRegistered, State::linkError, State::needsSync, State::synchronised};
        const QStringList keys{"naver", "zigzag", "cafe24"};
        auto shown = [&](const QString& key) -> QWidget* {
            for (QWidget* w : page->findChildren<QWidget*>("card_" + key))
                if (w->isVisible())
                    return w;
            return nullptr;
        };
        QSet<int> heights;
        QHash<QString, QSet<QString>> buttons; // where each card's button sits on the page, per market
        QSet<int> statesSeen;
        for (int round = 0; round < entries.size(); ++round) {
            QJsonObject linked;
            for (int k = 0; k < keys.size(); ++k)
                if (const QJsonObject& e = entries[(round + k) % entries.size()]; !e.isEmpty())
                    linked.insert(keys[k], e);
            status(linked);
            QTest::mouseClick(page->findChild<QToolButton*>("statusRefresh"), Qt::LeftButton);
            const int zigzagState = int(expected[(round + 1) % entries.size()]);
            QTRY_VERIFY(shown("zigzag") && shown("zigzag")->property("state").toInt() == zigzagState);
            QTRY_VERIFY(page->findChildren<QWidget*>("card_zigzag").size() == 1);
            QCoreApplication::sendPostedEvents();
            for (const QString& key : keys) {
                QWidget* c = shown(key);
                QVERIFY(c);
                statesSeen << c->property("state").toInt();
                heights << c->height();
                auto* button = c->findChild<QPushButton*>("cardButton");
                buttons[key] << QString("%1,%2 %3x%4")
                                    .arg(button->mapTo(page, QPoint()).x())
                                    .arg(button->mapTo(page, QPoint()).y())
                                    .arg(button->width())
                                    .arg(button->height());
            }
        }
        QCOMPARE(statesSeen.size(), 4);
        QCOMPARE(heights.size(), 1);
        for (const QString& key : keys)
            QVERIFY2(buttons[key].size() == 1, qPrintable(key + ": " + QStringList(buttons[key].values()).join(" | ")));
    }

    void registrations_data()
    {
        QTest::addColumn<QString>("market");
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        QTest::addRow("naver saved with message") << "naver" << 200 << QByteArray(R"({"result":true,"message":"네이버 연동 완료"})") << "네이버 연동 완료" << int(Kind::success);
        QTest::addRow("naver saved") << "naver" << 200 << QByteArray(R"({"result":true})") << "저장 완료" << int(Kind::success);
        QTest::addRow("naver refused") << "naver" << 200 << QByteArray(R"({"result":false})") << "저장 실패" << int(Kind::error);
        QTest::addRow("naver refused with message") << "naver" << 200 << QByteArray(R"({"result":false,"message":"키 오류"})") << "키 오류" << int(Kind::error);
        QTest::addRow("naver request failed") << "naver" << 500 << QByteArray(R"({"message":"x"})") << "오류가 발생했습니다." << int(Kind::error);
        QTest::addRow("zigzag saved") << "zigzag" << 200 << QByteArray(R"({"result":true})") << "저장 완료" << int(Kind::success);
        QTest::addRow("zigzag refused") << "zigzag" << 200 << QByteArray(R"({"result":false})") << "연동 실패" << int(Kind::error);
        QTest::addRow("zigzag message missing") << "zigzag" << 201 << QByteArray(R"({"result":true})") << "연동 실패" << int(Kind::error);
        QTest::addRow("zigzag request failed") << "zigzag" << 400 << QByteArray("{}") << "알 수 없는 오류가 발생했습니다." << int(Kind::error);
    }

    void registrations()
    {
        QFETCH(QString, market);
        QFETCH(int, httpStatus);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        QFETCH(int, kind);
        backend->on("POST", "/api/register-" + market, Response::text(httpStatus, body, "application/json"));
        QTest::mouseClick(card(market)->findChild<QPushButton*>("cardButton"), Qt::LeftButton);
        QWidget* dialog = root->modalHost()->top();
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLabel*>("dialogTitle")->text(),
                 market == "naver" ? QStringLiteral("네이버 API 설정") : QStringLiteral("지그재그 API 설정"));
        const auto fields = dialog->findChildren<QLineEdit*>("credentialField");
        QCOMPARE(fields.size(), 2);
        QVERIFY(fields[0]->text().isEmpty() && fields[1]->text().isEmpty());
        QCOMPARE(fields[1]->echoMode(), QLineEdit::Password);
        QTest::keyClicks(fields[0], QStringLiteral(" id 1 "));
        // Whatever the answer, the service may now hold the keys: the card follows the status read after it.
        status(QJsonObject{{market, QJsonObject{{"isLinked", false}}}});
        // The secret stays empty: empty texts are sent as they are.
        QPushButton* save = nullptr;
        for (auto* b : dialog->findChildren<QPushButton*>("dialogButton"))
            if (b->text() == QStringLiteral("저장"))
                save = b;
        QTest::mouseClick(save, Qt::LeftButton);
        QTRY_COMPARE(root->modalHost()->count(), 0);
        QTRY_COMPARE(backend->requestsTo("/api/register-" + market).size(), 1);
        QTRY_VERIFY(bar()->isShowing());
        QCOMPARE(bar()->text(), text);
        QCOMPARE(int(bar()->kind()), kind);
        QTRY_VERIFY(!root->loading()->isLoading());
        const QJsonObject config = backend->requestsTo("/api/register-" + market).first().json().toObject().value("config").toObject();
        if (market == "naver")
            QCOMPARE(config, (QJsonObject{{"applicationId", " id 1 "}, {"applicationSecret", ""}}));
        else
            QCOMPARE(config, (QJsonObject{{"accessKey", " id 1 "}, {"secretKey", ""}}));
        QTRY_COMPARE(cardText(market, "statusText"), QStringLiteral("연동 오류"));
        QCOMPARE(cardText(market, "cardButton"), QStringLiteral("수정"));
    }

    void cafe24_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        QTest::addRow("consent page redirects to success") << 0 << "카페24 연동에 성공했습니다." << int(Kind::success);
        QTest::addRow("consent page refuses") << 1 << "카페24 연동에 실패했습니다." << int(Kind::error);
        QTest::addRow("close icon") << 2 << "카페24 연동에 실패했습니다." << int(Kind::error);
        QTest::addRow("no success in answer") << 3 << "연동 준비에 실패했습니다." << int(Kind::error);
        QTest::addRow("answer message") << 4 << "쇼핑몰을 찾을 수 없습니다." << int(Kind::error);
        QTest::addRow("request failed") << 5 << "서버 오류가 발생했습니다." << int(Kind::error);
    }

    void cafe24()
    {
        QFETCH(int, mode);
        QFETCH(QString, text);
        QFETCH(int, kind);
        const QString consent = backend->baseUrl() + "/consent";
        Response redirect = Response::text(302, "");
        redirect.extraHeaders << "Location: " + backend->baseUrl().toUtf8() + "/auth/cafe24-success?status=" +
                                     (mode == 0 ? "success" : "fail");
        backend->on("GET", "/consent", mode == 2 ? Response::text(200, "<html><body>동의</body></html>") : redirect);
        backend->on("GET", "/auth/cafe24-success", Response::text(200, "<html>ok</html>"));
        if (mode <= 2)
            backend->on("POST", "/api/register-cafe24", Response::json(200, QJsonObject{{"success", true}, {"authUrl", consent}}));
        else if (mode == 3)
            backend->on("POST", "/api/register-cafe24", Response::json(200, QJsonObject{{"result", true}, {"authUrl", consent}}));
        else if (mode == 4)
            backend->on("POST", "/api/register-cafe24", Response::json(200, QJsonObject{{"success", false}, {"message", "쇼핑몰을 찾을 수 없습니다."}}));
        else
            backend->on("POST", "/api/register-cafe24", Response::json(500, QJsonObject{}));

        QTest::mouseClick(card("cafe24")->findChild<QPushButton*>("cardButton"), Qt::LeftButton);
        QWidget* dialog = root->modalHost()->top();
        QCOMPARE(dialog->findChild<QLabel*>("dialogTitle")->text(), QStringLiteral("카페24 API 설정"));
        QTest::keyClicks(dialog->findChild<QLineEdit*>("credentialField"), QStringLiteral("mymall"));
        for (auto* b : dialog->findChildren<QPushButton*>("dialogButton"))
            if (b->text() == QStringLiteral("저장"))
                QTest::mouseClick(b, Qt::LeftButton);
        QTRY_COMPARE(backend->requestsTo("/api/register-cafe24").size(), 1);
        QCOMPARE(backend->requestsTo("/api/register-cafe24").first().json().toObject().value("config").toObject(),
                 (QJsonObject{{"mallId", "mymall"}, {"platform", "windows"}}));
        WebviewManager& web = WebviewManager::instance();
        if (mode <= 2) {
            QTRY_VERIFY_WITH_TIMEOUT(!backend->requestsTo("/consent").isEmpty(), 15000);
            if (mode == 2) {
                QVERIFY(web.isVisible());
                QVERIFY(root->loading()->isLoading()); // beneath the panel
                QTest::mouseClick(root->findChild<WebviewPanel*>()->closeButton(), Qt::LeftButton);
            }
            QTRY_VERIFY_WITH_TIMEOUT(!web.isVisible(), 15000);
        }
        QTRY_VERIFY(bar()->isShowing());
        QCOMPARE(bar()->text(), text);
        QCOMPARE(int(bar()->kind()), kind);
        QTRY_VERIFY(!root->loading()->isLoading());
        if (mode <= 2)
            QTRY_VERIFY(!backend->requestsTo("/api/status").isEmpty());
    }

    void lineReader_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QStringList>("lines");
        QTest::addRow("LF") << QList<QByteArray>{"a\nb\n"} << QStringList{"a", "b"};
        QTest::addRow("CR") << QList<QByteArray>{"a\rb\r"} << QStringList{"a", "b"};
        QTest::addRow("CRLF split across chunks") << QList<QByteArray>{"a\r", "\nb\r\n"} << QStringList{"a", "b"};
        QTest::addRow("empty lines kept") << QList<QByteArray>{"a\n\nb\n"} << QStringList{"a", "", "b"};
        QTest::addRow("line split across chunks") << QList<QByteArray>{"da", "ta: x", "\n"} << QStringList{"data: x"};
        QTest::addRow("Hangul split inside a character") << QList<QByteArray>{QByteArray("네이\xEB", 7), QByteArray("\xB2\x84\n", 3)}
                                                         << QStringList{QStringLiteral("네이버")};
        QTest::addRow("last line without an end") << QList<QByteArray>{"a\nb"} << QStringList{"a", "b"};
    }

    void lineReader()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, lines);
        SseLineReader reader;
        QStringList got;
        for (const QByteArray& c : chunks) {
            const auto r = reader.feed(c);
            QVERIFY(!r.malformed);
            got << r.lines;
        }
        got << reader.finish().lines;
        QCOMPARE(got, lines);
    }

    void lineReaderRefusesMalformedUtf8()
    {
        SseLineReader reader;
        QVERIFY(reader.feed(QByteArray("ok\n\xC3\x28\n", 6)).malformed);
    }

    // A line may be as long as the cap and no longer, however it is cut into chunks; every byte is
    // looked at once, nothing past the cap is kept, and nothing after the refusal is read.
    void lineReaderBounds_data()
    {
        QTest::addColumn<QByteArray>("before"); // complete lines ahead of the long one
        QTest::addColumn<qsizetype>("lineBytes");
        QTest::addColumn<QByteArray>("ending");
        QTest::addColumn<qsizetype>("chunkBytes");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("refused");
        constexpr qsizetype cap = SseLineReader::kMaxLineBytes;
        QTest::addRow("at the cap, LF, 64 KB chunks") << QByteArray() << cap << QByteArray("\n") << qsizetype(65536)
                                                      << QStringList{"x"} << false;
        QTest::addRow("at the cap, CR LF split") << QByteArray("a\r\n") << cap << QByteArray("\r\nb\n") << cap + 4
                                                 << QStringList{"a", "x", "b"} << false;
        QTest::addRow("at the cap, ended by the body") << QByteArray() << cap << QByteArray() << qsizetype(4096)
                                                       << QStringList{"x"} << false;
        QTest::addRow("one byte over, 64 KB chunks") << QByteArray() << cap + 1 << QByteArray("\n")
                                                     << qsizetype(65536) << QStringList{} << true;
        QTest::addRow("one byte over, one chunk") << QByteArray("a\nb\n") << cap + 1 << QByteArray("\n")
                                                  << 3 * cap << QStringList{"a", "b"} << true;
        QTest::addRow("4 MB without an end, 1 KB chunks") << QByteArray("a\n") << 4 * cap << QByteArray()
                                                          << qsizetype(1024) << QStringList{"a"} << true;
        QTest::addRow("4 MB then more lines, one chunk") << QByteArray() << 4 * cap << QByteArray("\nb\n")
                                                         << 5 * cap << QStringList{} << true;
    }

    void lineReaderBounds()
    {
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
            QVERIFY2(reader.bytesHeld() <= cap, qPrintable(QString::number(reader.bytesHeld())));
            got << r.lines;
            if (r.tooLong) {
                QVERIFY(!tooLong);
                tooLong = true;
                scannedAtRefusal = reader.bytesScanned();
            }
        }
        const auto last = reader.finish();
        got << last.lines;
        tooLong = tooLong || last.tooLong;
        QCOMPARE(tooLong, refused);
        QCOMPARE(reader.hasFailed(), refused);
        for (QString& line : got)
            line.truncate(1); // the long line by its first character
        QCOMPARE(got, lines);
        QVERIFY(reader.bytesScanned() <= body.size());
        if (refused) {
            // Scanning stopped at the first byte past the cap, whatever came after it.
            QCOMPARE(reader.bytesScanned(), scannedAtRefusal);
            QCOMPARE(scannedAtRefusal, before.size() + cap + 1);
            QCOMPARE(reader.bytesHeld(), 0);
        }
    }

    void stream_data()
    {
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QStringList>("overlayTexts"); // progress texts shown, in order
        QTest::addColumn<QString>("finalText");         // last notification ("" for none)
        QTest::addColumn<int>("finalKind");
        QTest::addColumn<int>("expectedReloads");
        QTest::addColumn<bool>("signsOut");
        const int ok = int(Kind::success), bad = int(Kind::error);
        QTest::addRow("two types then the first again")
            << 200
            << QList<QByteArray>{sse(R"({"status":"progress","type":"product","message":"상품 10개"})"),
                                 sse(R"({"status":"progress","type":"order","message":"주문 5건"})"),
                                 sse(R"({"status":"progress","type":"product","message":"상품 20개"})"),
                                 sse(R"({"status":"done"})")}
            << QStringList{"상품 10개", "상품 10개\n주문 5건", "상품 20개\n주문 5건"} << "🎉 네이버 동기화 완료!" << ok << 1 << false;
        QTest::addRow("progress without message")
            << 200 << QList<QByteArray>{sse(R"({"status":"progress","type":"a"})"), sse(R"({"status":"progress","type":"b","message":"b"})")}
            << QStringList{"", "\nb"} << "" << 0 << 0 << false;
        QTest::addRow("error with message")
            << 200 << QList<QByteArray>{sse(R"({"status":"error","message":"토큰 만료"})")} << QStringList{}
            << "동기화 요청을 완료하지 못했습니다." << bad << 0 << false;
        QTest::addRow("error without message")
            << 200 << QList<QByteArray>{sse(R"({"status":"error"})")} << QStringList{} << "동기화 요청을 완료하지 못했습니다." << bad << 0 << false;
        QTest::addRow("401 signs out") << 401 << QList<QByteArray>{"{}"} << QStringList{}
                                               << "동기화 요청을 완료하지 못했습니다." << bad << 0 << true;
        QTest::addRow("500") << 500 << QList<QByteArray>{"{}"} << QStringList{} << "동기화 요청을 완료하지 못했습니다." << bad << 0 << false;
        QTest::addRow("body ends without a final event")
            << 200 << QList<QByteArray>{": keep-alive\n\n", sse(R"({"status":"progress","type":"a","message":"x"})")}
            << QStringList{"x"} << "" << 0 << 0 << false;
        QTest::addRow("UTF-8 split across packets and CRLF")
            << 200
            << QList<QByteArray>{QByteArray("data: {\"status\":\"progress\",\"type\":\"a\",\"message\":\"네이"), QByteArray("\xEB", 1),
                                 QByteArray("\xB2\x84\"}\r", 4), QByteArray("\n\r\ndata: {\"status\":\"done\"}\r\n")}
            << QStringList{"네이버"} << "🎉 네이버 동기화 완료!" << ok << 1 << false;
        QTest::addRow("malformed line ignored")
            << 200
            << QList<QByteArray>{"data: {not json\n", "event: x\nid: 3\nretry: 1\n", sse(R"({"status":"weird"})"),
                                 sse(R"({"status":"progress","type":"a","message":"ok"})"), sse(R"({"status":"done"})")}
            << QStringList{"ok"} << "🎉 네이버 동기화 완료!" << ok << 1 << false;
    }

    void stream()
    {
        QFETCH(int, httpStatus);
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, overlayTexts);
        QFETCH(QString, finalText);
        QFETCH(int, finalKind);
        QFETCH(int, expectedReloads);
        QFETCH(bool, signsOut);
        backend->on("POST", "/auth/login", Response::json(200, QJsonObject{{"token", "stored.tok.en"}}));
        awaitTask(AuthService::instance().login(QStringLiteral("seller1"), QStringLiteral("secret1")));
        Response r = Response::text(httpStatus, "", "text/event-stream");
        for (const QByteArray& c : chunks)
            r.chunks.append({40, c});
        backend->on("GET", "/api/sync", r);
        QStringList shown;
        connect(root->loading(), &GlobalLoading::changed, this, [&] {
            const QString m = root->loading()->message();
            if (root->loading()->isLoading() && m != QStringLiteral("네이버 동기화중...") && (shown.isEmpty() || shown.last() != m))
                shown << m;
        });
        backend->clearRequests();
        awaitTask(logic->syncNaver(page));
        QTRY_VERIFY(!root->loading()->isLoading());
        QCOMPARE(shown, overlayTexts);
        const auto syncRequest = backend->requestsTo("/api/sync").first();
        QCOMPARE(syncRequest.query, QStringLiteral("market=naver"));
        QCOMPARE(syncRequest.header("accept"), QByteArray("text/event-stream"));
        QCOMPARE(syncRequest.header("authorization"), QByteArray("Bearer stored.tok.en"));
        if (signsOut) {
            // The sign-in screen replaced the page; what it says is the sign-in screen's business.
        } else if (finalText.isEmpty()) {
            QVERIFY(!bar()->isShowing());
        } else {
            QVERIFY(bar()->isShowing());
            QCOMPARE(bar()->text(), finalText);
            QCOMPARE(int(bar()->kind()), finalKind);
        }
        QCOMPARE(reloads, expectedReloads);
        QTRY_VERIFY(!backend->requestsTo("/api/status").isEmpty());
        QTRY_COMPARE(!AuthService::instance().isLoggedIn(), signsOut);
    }

    void streamRefusesPlainHttpToAnotherHost()
    {
        AuthService::instance().client().setBaseUrl(QStringLiteral("http://198.51.100.7:8080"));
        awaitTask(logic->syncNaver(page));
        AuthService::instance().client().setBaseUrl(backend->baseUrl());
        QVERIFY(backend->requestsTo("/api/sync").isEmpty());
        QVERIFY(!root->loading()->isLoading());
        QCOMPARE(bar()->text(), QStringLiteral("동기화 요청을 완료하지 못했습니다."));
    }

    // The run ends, and the overlay goes, when the stream falls silent, keeps sending bytes without ever
    // ending a line, or sends a line longer than the reader takes.
    void streamEndsWithoutCompleteLines_data()
    {
        QTest::addColumn<Chunks>("chunks");
        const QByteArray progress = sse(R"({"status":"progress","type":"a","message":"x"})");
        const QByteArray done = sse(R"({"status":"done"})");
        // Keep-alive comments restart the time-out; then the service falls silent.
        QTest::addRow("silence") << Chunks{
            {10, ": keep-alive\n\n"}, {300, ": keep-alive\n\n"}, {300, progress}, {8000, done}};
        Chunks trickle{{10, ": keep-alive\n\n"}, {300, progress}, {10, "data: "}};
        for (int i = 0; i < 40; ++i)
            trickle.append({200, "x"});
        trickle.append({10, "\n\n" + done});
        QTest::addRow("bytes without a line end") << trickle;
        QTest::addRow("line over the cap")
            << Chunks{{10, progress},
                                             {10, "data: " + QByteArray(SseLineReader::kMaxLineBytes, 'x')},
                                             {10, "\n\n" + done}};
    }

    void streamEndsWithoutCompleteLines()
    {
        QFETCH(Chunks, chunks);
        logic->streamIdleTimeoutMs = 1000;
        Response r = Response::text(200, "", "text/event-stream");
        r.chunks = chunks;
        backend->on("GET", "/api/sync", r);
        QStringList shown;
        connect(root->loading(), &GlobalLoading::changed, this, [&] { shown << root->loading()->message(); });
        awaitTask(logic->syncNaver(page));
        QVERIFY(shown.contains(QStringLiteral("x")));
        QVERIFY(!root->loading()->isLoading());
        QCOMPARE(bar()->text(), QStringLiteral("동기화 요청을 완료하지 못했습니다."));
        QCOMPARE(int(bar()->kind()), int(Kind::error));
        QCOMPARE(reloads, 0);
    }

    void deletingTheModelMidSyncHidesTheOverlay()
    {
        Response r = Response::text(200, "", "text/event-stream");
        r.chunks = {{10, sse(R"({"status":"progress","type":"a","message":"상품 10개"})")}, {10000, sse(R"({"status":"done"})")}};
        backend->on("GET", "/api/sync", r);
        auto* doomed = new SettingLogic(root);
        runDetachedSync(doomed);
        QTRY_COMPARE(root->loading()->message(), QStringLiteral("상품 10개"));
        QVERIFY(root->loading()->isLoading());
        delete doomed;
        QTRY_VERIFY(!root->loading()->isLoading());
    }

    void syncConfirmation()
    {
        status({{"naver", QJsonObject{{"isLinked", true}}}});
        awaitTask(logic->loadDataReload());
        QTRY_COMPARE(cardText("naver", "cardButton"), QStringLiteral("동기화"));
        Response r = Response::text(200, "", "text/event-stream");
        r.chunks.append({20, sse(R"({"status":"done"})")});
        backend->on("GET", "/api/sync", r);
        QTest::mouseClick(card("naver")->findChild<QPushButton*>("cardButton"), Qt::LeftButton);
        QWidget* dialog = root->modalHost()->top();
        QCOMPARE(dialog->findChild<QLabel*>("dialogTitle")->text(), QStringLiteral("네이버 동기화"));
        QCOMPARE(dialog->findChild<QLabel*>("dialogText")->text(),
                 QStringLiteral("동기화 하시겠습니까?\n(최초 동기화는 5분 내외의 시간이 소요될 수 있습니다.)"));
        for (auto* b : dialog->findChildren<QPushButton*>("dialogButton"))
            if (b->text() == QStringLiteral("예"))
                QTest::mouseClick(b, Qt::LeftButton);
        QTRY_COMPARE(root->modalHost()->count(), 0);
        QTRY_COMPARE(bar()->text(), QStringLiteral("🎉 네이버 동기화 완료!"));
        QCOMPARE(reloads, 1);
    }
};

ZORV_WEBENGINE_TEST_MAIN(TstSetting)
#include "tst_setting.moc"
