#include "await_task.h"
#include "core/global/auth_service.h"
#include "core/global/global_loading.h"
#include "core/global/navigator.h"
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

namespace {
QByteArray sse(const char* json) {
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

    void status(const QJsonObject& linked) {
        backend->on("GET", "/api/status", Response::json(200, QJsonObject{{"linkedMarkets", linked}}));
    }

    NotificationBar* bar() const { return NotificationBar::of(root); }

    QWidget* card(const QString& key) const { return page->findChild<QWidget*>("card_" + key); }

    QString cardText(const QString& key, const char* name) const {
        auto* w = card(key)->findChild<QWidget*>(name);
        if (auto* label = qobject_cast<QLabel*>(w))
            return label->text();
        if (auto* button = qobject_cast<QPushButton*>(w))
            return button->text();
        return {};
    }

private slots:
    void initTestCase() { test_app::prepare(); }

    void init() {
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

    void cleanup() {
        awaitTask(WebviewManager::instance().hide());
        delete root;
        delete backend;
        backend = nullptr;
    }

    void cards_data() {
        QTest::addColumn<QJsonObject>("entry");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("state");
        QTest::addRow("not registered") << QJsonObject() << "키를 등록하여 연동을 시작" << "등록"
                                        << int(SettingPage::CardState::notRegistered);
        QTest::addRow("link error") << QJsonObject{{"isLinked", false}} << "연동 오류" << "수정"
                                    << int(SettingPage::CardState::linkError);
        QTest::addRow("needs sync") << QJsonObject{{"isLinked", true}} << "동기화 필요" << "동기화"
                                    << int(SettingPage::CardState::needsSync);
        QTest::addRow("synchronised") << QJsonObject{{"isLinked", true}, {"isSynced", true}} << "연동 완료"
                                      << "수정" << int(SettingPage::CardState::synchronised);
    }

    void cards() {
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
    void cardsKeepOneHeightInEveryState() {
        const QList<QJsonObject> entries = {QJsonObject(), QJsonObject{{"isLinked", false}},
                                            QJsonObject{{"isLinked", true}},
                                            QJsonObject{{"isLinked", true}, {"isSynced", true}}};
        using State = SettingPage::CardState;
        const QList<State> expected = {State::notRegistered, State::linkError, State::needsSync,
                                       State::synchronised};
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
            QVERIFY2(buttons[key].size() == 1,
                     qPrintable(key + ": " + QStringList(buttons[key].values()).join(" | ")));
    }

    void registrations_data() {
        QTest::addColumn<QString>("market");
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        QTest::addRow("naver saved with message")
            << "naver" << 200 << QByteArray(R"({"result":true,"message":"네이버 연동 완료"})")
            << "네이버 연동 완료" << int(Kind::success);
        QTest::addRow("naver saved") << "naver" << 200 << QByteArray(R"({"result":true})") << "저장 완료"
                                     << int(Kind::success);
        QTest::addRow("naver refused")
            << "naver" << 200 << QByteArray(R"({"result":false})") << "저장 실패" << int(Kind::error);
        QTest::addRow("naver refused with message")
            << "naver" << 200 << QByteArray(R"({"result":false,"message":"키 오류"})") << "키 오류"
            << int(Kind::error);
        QTest::addRow("naver request failed") << "naver" << 500 << QByteArray(R"({"message":"x"})")
                                              << "오류가 발생했습니다." << int(Kind::error);
        QTest::addRow("zigzag saved")
            << "zigzag" << 200 << QByteArray(R"({"result":true})") << "저장 완료" << int(Kind::success);
        QTest::addRow("zigzag refused")
            << "zigzag" << 200 << QByteArray(R"({"result":false})") << "연동 실패" << int(Kind::error);
        QTest::addRow("zigzag message missing")
            << "zigzag" << 201 << QByteArray(R"({"result":true})") << "연동 실패" << int(Kind::error);
        QTest::addRow("zigzag request failed")
            << "zigzag" << 400 << QByteArray("{}") << "알 수 없는 오류가 발생했습니다." << int(Kind::error);
    }

    void registrations() {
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
        const QJsonObject config = backend->requestsTo("/api/register-" + market)
                                       .first()
                                       .json()
                                       .toObject()
                                       .value("config")
                                       .toObject();
        if (market == "naver")
            QCOMPARE(config, (QJsonObject{{"applicationId", " id 1 "}, {"applicationSecret", ""}}));
        else
            QCOMPARE(config, (QJsonObject{{"accessKey", " id 1 "}, {"secretKey", ""}}));
        QTRY_COMPARE(cardText(market, "statusText"), QStringLiteral("연동 오류"));
        QCOMPARE(cardText(market, "cardButton"), QStringLiteral("수정"));
    }

    void cafe24_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        QTest::addRow("consent page redirects to success")
            << 0 << "카페24 연동에 성공했습니다." << int(Kind::success);
        QTest::addRow("consent page refuses") << 1 << "카페24 연동에 실패했습니다." << int(Kind::error);
        QTest::addRow("close icon") << 2 << "카페24 연동에 실패했습니다." << int(Kind::error);
        QTest::addRow("no success in answer") << 3 << "연동 준비에 실패했습니다." << int(Kind::error);
        QTest::addRow("answer message") << 4 << "쇼핑몰을 찾을 수 없습니다." << int(Kind::error);
        QTest::addRow("request failed") << 5 << "서버 오류가 발생했습니다." << int(Kind::error);
    }

    void cafe24() {
        QFETCH(int, mode);
        QFETCH(QString, text);
        QFETCH(int, kind);
        const QString consent = backend->baseUrl() + "/consent";
        Response redirect = Response::text(302, "");
        redirect.extraHeaders << "Location: " + backend->baseUrl().toUtf8() +
                                     "/auth/cafe24-success?status=" + (mode == 0 ? "success" : "fail");
        backend->on("GET", "/consent",
                    mode == 2 ? Response::text(200, "<html><body>동의</body></html>") : redirect);
        backend->on("GET", "/auth/cafe24-success", Response::text(200, "<html>ok</html>"));
        if (mode <= 2)
            backend->on("POST", "/api/register-cafe24",
                        Response::json(200, QJsonObject{{"success", true}, {"authUrl", consent}}));
        else if (mode == 3)
            backend->on("POST", "/api/register-cafe24",
                        Response::json(200, QJsonObject{{"result", true}, {"authUrl", consent}}));
        else if (mode == 4)
            backend->on("POST", "/api/register-cafe24",
                        Response::json(
                            200, QJsonObject{{"success", false}, {"message", "쇼핑몰을 찾을 수 없습니다."}}));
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
        QCOMPARE(
            backend->requestsTo("/api/register-cafe24").first().json().toObject().value("config").toObject(),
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

    void syncConfirmation() {
        status({{"naver", QJsonObject{{"isLinked", true}}}});
        awaitTask(logic->loadDataReload());
        QTRY_COMPARE(cardText("naver", "cardButton"), QStringLiteral("동기화"));
        Response r = Response::text(200, "", "text/event-stream");
        r.chunks.append({20, sse(R"({"status":"done"})")});
        backend->on("GET", "/api/sync", r);
        QTest::mouseClick(card("naver")->findChild<QPushButton*>("cardButton"), Qt::LeftButton);
        QWidget* dialog = root->modalHost()->top();
        QCOMPARE(dialog->findChild<QLabel*>("dialogTitle")->text(), QStringLiteral("네이버 동기화"));
        QCOMPARE(
            dialog->findChild<QLabel*>("dialogText")->text(),
            QStringLiteral("동기화 하시겠습니까?\n(최초 동기화는 5분 내외의 시간이 소요될 수 있습니다.)"));
        for (auto* b : dialog->findChildren<QPushButton*>("dialogButton"))
            if (b->text() == QStringLiteral("예"))
                QTest::mouseClick(b, Qt::LeftButton);
        QTRY_COMPARE(root->modalHost()->count(), 0);
        QTRY_COMPARE(bar()->text(), QStringLiteral("🎉 네이버 동기화 완료!"));
        QCOMPARE(reloads, 1);
    }

    // "발송인 정보": empty until saved; the dialog opens with what is saved, refuses a bad zip code before
    // sending anything, and the card shows what the service holds after a save.
    void senderCard() {
        backend->on("GET", "/service/sender",
                    Response::json(200, QJsonObject{{"result", true},
                                                    {"data", QJsonObject{{"shopName", ""},
                                                                         {"phone", ""},
                                                                         {"zipCode", ""},
                                                                         {"address", ""}}}}));
        awaitTask(logic->loadDatas());
        auto* text = page->findChild<QLabel*>("senderText");
        QCOMPARE(text->text(), QStringLiteral("택배 접수 파일에 들어갈 상호, 연락처, 주소를 등록하세요."));

        auto save = [](QWidget* d) {
            for (auto* b : d->findChildren<QPushButton*>("dialogButton"))
                if (b->text() == QStringLiteral("저장"))
                    QTest::mouseClick(b, Qt::LeftButton);
        };
        QTest::mouseClick(page->findChild<QPushButton*>("senderEdit"), Qt::LeftButton);
        QWidget* dialog = root->modalHost()->top();
        QCOMPARE(dialog->findChild<QLabel*>("dialogTitle")->text(), QStringLiteral("발송인 정보"));
        auto fields = dialog->findChildren<QLineEdit*>("credentialField");
        QCOMPARE(fields.size(), 4);
        fields[0]->setText(QStringLiteral("모노 스튜디오"));
        fields[2]->setText(QStringLiteral("4524"));
        save(dialog);
        QTRY_VERIFY(bar()->isShowing());
        QCOMPARE(bar()->text(), QStringLiteral("우편번호는 5자리 숫자여야 합니다."));
        for (const auto& r : backend->requestsTo("/service/sender"))
            QCOMPARE(r.method, QByteArray("GET")); // nothing was posted

        const QJsonObject saved{{"shopName", "모노 스튜디오"},
                                {"phone", "010-1234-5678"},
                                {"zipCode", "04524"},
                                {"address", "서울 중구 을지로 1"}};
        backend->on("POST", "/service/sender",
                    Response::json(200, QJsonObject{{"result", true}, {"data", saved}}));
        QTest::mouseClick(page->findChild<QPushButton*>("senderEdit"), Qt::LeftButton);
        dialog = root->modalHost()->top();
        fields = dialog->findChildren<QLineEdit*>("credentialField");
        QVERIFY(fields[0]->text().isEmpty()); // nothing was saved yet
        fields[0]->setText(QStringLiteral("모노 스튜디오"));
        fields[1]->setText(QStringLiteral("010-1234-5678"));
        fields[2]->setText(QStringLiteral("04524"));
        fields[3]->setText(QStringLiteral("서울 중구 을지로 1 "));
        backend->on("GET", "/service/sender",
                    Response::json(200, QJsonObject{{"result", true}, {"data", saved}}));
        save(dialog);
        QTRY_COMPARE(
            text->text(),
            QStringLiteral("상호  모노 스튜디오\n연락처  010-1234-5678\n주소  (04524) 서울 중구 을지로 1"));
        bool posted = false;
        for (const auto& r : backend->requestsTo("/service/sender"))
            if (r.method == "POST") {
                posted = true;
                QCOMPARE(r.json().toObject(), saved); // trimmed
            }
        QVERIFY(posted);
        QTRY_COMPARE(bar()->text(), QStringLiteral("발송인 정보가 저장되었습니다."));

        QTest::mouseClick(page->findChild<QPushButton*>("senderEdit"), Qt::LeftButton);
        QCOMPARE(root->modalHost()->top()->findChildren<QLineEdit*>("credentialField")[2]->text(),
                 QStringLiteral("04524"));
    }
};

ZORV_WEBENGINE_TEST_MAIN(TstSetting)
#include "tst_setting.moc"
