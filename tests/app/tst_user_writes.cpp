// The writes a user starts, over the fake backend: one run at a time (its request and the re-read after
// it) with the button waiting meanwhile, the Idempotency-Key of an action kept while its outcome is
// unknown, and the orange bar that says so.
#include "await_task.h"
#include "core/global/api_client.h"
#include "core/global/auth_service.h"
#include "core/global/global_loading.h"
#include "core/global/navigator.h"
#include "core/global/user_write.h"
#include "core/ui/notification_bar.h"
#include "fake_backend.h"
#include "features/home/dashboard_body.h"
#include "features/home/home_logic.h"
#include "features/home/todo_item.h"
#include "features/order/ably_order_logic.h"
#include "features/order/order_logic.h"
#include "features/order/product_order_logic.h"
#include "features/order/whole_order_logic.h"
#include "features/order/whole_order_view.h"
#include "features/product/product_logic.h"
#include "features/setting/setting_logic.h"
#include "features/wholesale_order/wholesale_order_logic.h"
#include "features/wholesale_order/wholesale_order_page.h"
#include "my_app.h"
#include "test_app.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QUuid>
#include <QtTest>

#include <memory>

using Response = FakeBackend::Response;
using Kind = NotificationBar::Kind;

namespace {
enum class Write {
    wholesale,
    delivery,
    ably,
    inventoryAdd,
    backorderAdd,
    inventoryEdit,
    backorderEdit,
    arrival,
    registration,
    eventSave,
    memo,
    rename,
    link,
    unlink
};

// The write's path, and what it reads again when it succeeds.
struct Route {
    QString path;
    QString reread;
};

Route routeOf(Write write) {
    switch (write) {
    case Write::wholesale:
        return {"/service/stock/backorder/add-bulk", "/service/stock"};
    case Write::delivery:
        return {"/service/order/complete-delivery", "/service/order"};
    case Write::ably:
        return {"/service/ably/upload-order", {}};
    case Write::inventoryAdd:
        return {"/service/stock/inventory/add", "/service/stock"};
    case Write::backorderAdd:
        return {"/service/stock/backorder/add", "/service/stock"};
    case Write::inventoryEdit:
        return {"/service/stock/inventory/update-bulk", "/service/stock"};
    case Write::backorderEdit:
        return {"/service/stock/backorder/update-bulk", "/service/stock"};
    case Write::arrival:
        return {"/service/stock/backorder/arrive", "/service/stock"};
    case Write::registration:
        return {"/api/register-naver", "/api/status"};
    case Write::eventSave:
        return {"/service/calendar/upsert", "/service/calendar"};
    case Write::memo:
        return {"/service/todo/update", {}};
    case Write::rename:
        return {"/service/product/change-name", "/service/order/reload"};
    case Write::link:
        return {"/service/product/link", "/service/product/reload"};
    case Write::unlink:
        return {"/service/product/unlink", "/service/product/reload"};
    }
    return {};
}

const QJsonObject kAccepted{{"result", true}};

OrderItem deskLine(const QString& productOrderNo) {
    return OrderItem::fromJson({{"order_no", "A"},
                                {"product_order_no", productOrderNo},
                                {"product_name", "니트"},
                                {"option_config", "블랙"},
                                {"quantity", 1},
                                {"remain_quantity", 1},
                                {"order_date", "2026-12-01T10:00:00+09:00"},
                                {"product_order_status", "PAYED"}},
                               QStringLiteral("naver"));
}

QJsonObject ordersAnswer() {
    return {{"result", true},
            {"data",
             QJsonObject{{"naver",
                          QJsonArray{QJsonObject{
                              {"order_no", "A"},
                              {"products", QJsonArray{QJsonObject{{"product_order_no", "A-1"},
                                                                  {"product_name", "니트"},
                                                                  {"option_config", "블랙"},
                                                                  {"quantity", 1},
                                                                  {"remain_quantity", 1},
                                                                  {"order_date", "2026-12-01T10:00:00+09:00"},
                                                                  {"product_order_status", "PAYED"}}}}}}}}}};
}

const QJsonObject kStock{
    {"inventories",
     QJsonArray{QJsonObject{
         {"option_id", 7}, {"product_name", "니트"}, {"option_config", "블랙"}, {"quantity", 5}}}}};
} // namespace

Q_DECLARE_METATYPE(Write)

class TstUserWrites : public QObject {
    Q_OBJECT

    FakeBackend* backend = nullptr;
    QPointer<MyApp> root;
    QPointer<QWidget> screen;
    std::unique_ptr<OrderLogic> orders;
    std::unique_ptr<WholesaleOrderLogic> wholesale;
    std::unique_ptr<HomeLogic> home;
    std::unique_ptr<SettingLogic> settings;
    std::unique_ptr<ProductLogic> products;

    static QJsonArray catalogue() {
        QJsonArray products;
        for (int id : {4, 5})
            products.append(QJsonObject{
                {"id", id},
                {"represent_product_name", QStringLiteral("니트 %1").arg(id)},
                {"represent_image_url", ""},
                {"represent_sale_price", 10000},
                // A date of its own: without one each takes the moment it is read,
                // and the order of the two would follow the clock.
                {"represent_reg_date", id == 4 ? "2026-03-02T10:00:00+09:00" : "2026-03-01T10:00:00+09:00"},
                {id == 4 ? "naver_no" : "zigzag_no", QString::number(100 + id)}});
        return products;
    }

    // Every write accepted after `writeMs`, every re-read answered after `readMs`.
    void serve(int writeMs, int readMs) {
        for (Write w : {Write::wholesale, Write::delivery, Write::ably, Write::inventoryAdd,
                        Write::backorderAdd, Write::inventoryEdit, Write::backorderEdit, Write::arrival,
                        Write::registration, Write::eventSave, Write::rename, Write::link, Write::unlink})
            backend->on("POST", routeOf(w).path, Response::json(200, kAccepted, writeMs));
        backend->on("POST", "/service/todo/update",
                    Response::json(200, QJsonObject{{"result", true}, {"data", QJsonArray{}}}, writeMs));
        backend->on("GET", "/service/stock", Response::json(200, kStock, readMs));
        backend->on("GET", "/service/order", Response::json(200, ordersAnswer(), readMs));
        backend->on("GET", "/api/status",
                    Response::json(200, QJsonObject{{"linkedMarkets", QJsonObject{}}}, readMs));
        backend->on("GET", "/service/calendar",
                    Response::json(200, QJsonObject{{"result", true}, {"data", QJsonArray{}}}, readMs));
        backend->on("GET", "/service/order/reload", Response::json(200, ordersAnswer(), readMs));
        backend->on("GET", "/service/product/reload", Response::json(200, catalogue(), readMs));
    }

    // One press of the write's action; `variant` makes it another action of the same kind.
    QCoro::Task<> run(Write write, int variant = 0) {
        ProductOrderLogic* stock = orders->orderLogic();
        const QJsonArray edit{QJsonObject{{"optionId", 7}, {"quantity", 3 + variant}}};
        switch (write) {
        case Write::wholesale:
            co_await wholesale->completeOrder(screen,
                                              {StockItem{1, "니트", "블랙", 2 + variant, std::nullopt}});
            break;
        case Write::delivery:
            co_await orders->wholeOrderLogic()->completeDelivery(screen, {deskLine(variant ? "A-2" : "A-1")});
            break;
        case Write::ably: {
            ably::AblyOrderRecord record;
            record.orderNumber = QStringLiteral("B-1");
            record.productOrderNumber = QStringLiteral("B-1-%1").arg(variant);
            co_await ably::uploadAblyOrders(screen, {record}, RequestOptions{2000, 500}, orders.get());
            break;
        }
        case Write::inventoryAdd:
            co_await stock->addInventoryItem(screen, 7 + variant);
            break;
        case Write::backorderAdd:
            co_await stock->addBackorderItem(screen, 7 + variant);
            break;
        case Write::inventoryEdit:
            co_await stock->updateInventoryItems(screen, edit);
            break;
        case Write::backorderEdit:
            co_await stock->updateBackorderItems(screen, edit);
            break;
        case Write::arrival:
            co_await stock->processBackorderArrival(screen, StockItem{7, "니트", "블랙", 5, {}}, 2 + variant);
            break;
        case Write::registration:
            co_await settings->registerNaver(screen, "ncp_app", QStringLiteral("secret-%1").arg(variant));
            break;
        case Write::eventSave: {
            Event e;
            e.key = Event::newLocalKey();
            e.title = QStringLiteral("입고 %1").arg(variant);
            e.start = e.end = QDateTime(QDate(2026, 3, 1), QTime(0, 0));
            co_await home->saveCalendarEvent(screen, e);
            break;
        }
        case Write::memo:
            co_await home->saveTodo(screen, "BLOG", QStringLiteral("메모 %1").arg(variant));
            break;
        case Write::rename:
            co_await products->editProductName(screen, products->products().first(),
                                               QStringLiteral("새 이름 %1").arg(variant));
            break;
        case Write::link:
            if (!products->isConnectionMode())
                products->toggleConnectionMode();
            for (const Product& p : products->products())
                if (!products->selectedProductIds().contains(p.id))
                    products->toggleProductSelection(p);
            co_await products->linkProducts(screen);
            break;
        case Write::unlink:
            co_await products->unlinkPlatform(screen, 4 + variant, QStringLiteral("naver"));
            break;
        }
    }

    QList<QByteArray> keysSince(const QString& path, qsizetype from) const {
        QList<QByteArray> keys;
        for (const FakeBackend::Request& r : backend->requestsTo(path).mid(from))
            if (!keys.contains(r.header("Idempotency-Key")))
                keys << r.header("Idempotency-Key");
        return keys;
    }

    NotificationBar* bar() const { return NotificationBar::of(root); }

private slots:
    void initTestCase() { test_app::prepare(); }

    void init() {
        backend = new FakeBackend(this);
        test_app::resetSession(backend->baseUrl());
        backend->on("POST", "/auth/login", Response::json(200, QJsonObject{{"token", "tok.en.value"}}));
        awaitTask(AuthService::instance().login(QStringLiteral("seller1"), QStringLiteral("secret1")));
        root = test_app::makeRoot(1400, 900);
        screen = new QWidget();
        root->navigator()->replaceAll(screen);
        QTRY_VERIFY(screen->isVisible());
        orders = std::make_unique<OrderLogic>();
        wholesale = std::make_unique<WholesaleOrderLogic>();
        wholesale->setProductOrderLogic(orders->orderLogic());
        wholesale->generateOrder({StockItem{1, "니트", "블랙", 50, std::nullopt}}, orders->orderLogic());
        home = std::make_unique<HomeLogic>();
        settings = std::make_unique<SettingLogic>();
        products = std::make_unique<ProductLogic>();
        products->setOrderLogic(orders.get());
        backend->on("GET", "/service/product", Response::json(200, catalogue()));
        awaitTask(products->loadData());
        backend->clearRequests();
    }

    void cleanup() {
        delete root.data();
        wholesale.reset();
        orders.reset();
        home.reset();
        settings.reset();
        products.reset();
        delete backend;
        backend = nullptr;
    }

    // What the client makes of a request that failed: only no answer is an unknown outcome.
    void failedRequestOutcome_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("unknown");
        QTest::addRow("refused (409)") << "409" << false;
        QTest::addRow("server error (500)") << "500" << false;
        QTest::addRow("time-out") << "hang" << true;
        QTest::addRow("connection lost after the request") << "drop" << true;
        QTest::addRow("nothing listens: never sent") << "closed" << false;
    }

    void failedRequestOutcome() {
        QFETCH(QString, mode);
        QFETCH(bool, unknown);
        Response r = Response::json(mode == "500" ? 500 : 409, QJsonObject{});
        r.hang = mode == "hang";
        r.drop = mode == "drop";
        backend->on("POST", "/w", r);
        if (mode == "closed")
            backend->close();
        bool threw = false;
        try {
            awaitTask(AuthService::instance().client().post(
                "/w", QJsonObject{}, withIdempotencyKey("k-1", RequestOptions{500, 500})));
        } catch (const ApiError& error) {
            threw = true;
            QCOMPARE(error.outcomeUnknown(), unknown);
            QCOMPARE(outcomeUnknown(error), unknown);
        }
        QVERIFY(threw);
        for (const FakeBackend::Request& sent : backend->requestsTo("/w"))
            QCOMPARE(sent.header("Idempotency-Key"), QByteArray("k-1"));
    }

    // A second start while the write runs, 10 ms later and again during the re-read after it, sends
    // nothing; once it is over, the next start goes through.
    void secondStartWhileRunningDoesNothing_data() {
        QTest::addColumn<Write>("write");
        QTest::addRow("완료 처리 (backorders in bulk)") << Write::wholesale;
        QTest::addRow("배송완료") << Write::delivery;
        QTest::addRow("주문 반영하기 (Ably upload)") << Write::ably;
        QTest::addRow("inventory add") << Write::inventoryAdd;
        QTest::addRow("backorder add") << Write::backorderAdd;
        QTest::addRow("inventory edit") << Write::inventoryEdit;
        QTest::addRow("backorder edit") << Write::backorderEdit;
        QTest::addRow("arrival") << Write::arrival;
        QTest::addRow("marketplace registration") << Write::registration;
        QTest::addRow("event save") << Write::eventSave;
        QTest::addRow("memo save") << Write::memo;
        QTest::addRow("product rename") << Write::rename;
        QTest::addRow("product link") << Write::link;
        QTest::addRow("product unlink") << Write::unlink;
    }

    void secondStartWhileRunningDoesNothing() {
        QFETCH(Write, write);
        const Route route = routeOf(write);
        serve(100, 150);
        QCoro::Task<> first = run(write);
        QTest::qWait(10);
        QCoro::Task<> second = run(write);
        // The write answered and its re-read under way (or, without one, the write still out).
        QTRY_COMPARE(backend->requestsTo(route.reread.isEmpty() ? route.path : route.reread).size(), 1);
        QCoro::Task<> third = run(write);
        awaitTask(std::move(first));
        awaitTask(std::move(second));
        awaitTask(std::move(third));
        QCOMPARE(backend->requestsTo(route.path).size(), 1);
        QVERIFY(!root->loading()->isLoading());

        awaitTask(run(write));
        QCOMPARE(backend->requestsTo(route.path).size(), 2);
    }

    // A rename whose answer never came: the catalogue is read again for what the service holds, and the
    // orange bar says the outcome is unknown (not the old name put back as if refused).
    void unansweredProductEditReadsTheCatalogueAgain() {
        serve(0, 0);
        Response lost = Response::json(200, kAccepted);
        lost.drop = true;
        backend->on("POST", "/service/product/change-name", lost);
        awaitTask(run(Write::rename));
        QCOMPARE(backend->requestsTo("/service/product/reload").size(), 1);
        QCOMPARE(products->products().first().name, QStringLiteral("니트 4"));
        QVERIFY(bar()->isShowing());
        QCOMPARE(bar()->kind(), Kind::warning);
        QCOMPARE(bar()->text(), unknownOutcomeText());
        QVERIFY(!root->loading()->isLoading());
    }

    // The buttons that stay on screen are disabled from the press until the write and its re-read are
    // over, also when it fails: two presses 10 ms apart and a third during the re-read send one request.
    void buttonWaitsForTheWrite_data() {
        QTest::addColumn<Write>("write");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("during"); // the request that marks the write as well under way
        QTest::addRow("완료 처리, accepted") << Write::wholesale << 200 << "/service/stock";
        QTest::addRow("완료 처리, refused") << Write::wholesale << 400 << "/service/stock/backorder/add-bulk";
        QTest::addRow("배송완료, accepted") << Write::delivery << 200 << "/service/order";
        QTest::addRow("배송완료, server error") << Write::delivery << 500 << "/service/order";
        QTest::addRow("memo 저장, accepted") << Write::memo << 200 << "/service/todo/update";
        QTest::addRow("memo 저장, server error") << Write::memo << 500 << "/service/todo/update";
    }

    void buttonWaitsForTheWrite() {
        QFETCH(Write, write);
        QFETCH(int, status);
        QFETCH(QString, during);
        const Route route = routeOf(write);
        serve(100, 150);
        if (status != 200)
            backend->on("POST", route.path, Response::json(status, QJsonObject{}, 100));

        QPushButton* button = nullptr;
        std::function<bool()> running;
        bool enabledAfter = false;
        if (write == Write::wholesale) {
            auto* page = new WholesaleOrderPage(wholesale.get(), nullptr, nullptr);
            root->navigator()->replaceAll(page);
            QTRY_VERIFY(page->isVisible());
            page->toggle(wholesale->items().first());
            button = page->findChild<QPushButton*>("completeButton");
            running = [this] { return wholesale->isCompleting(); };
        } else if (write == Write::delivery) {
            awaitTask(orders->loadDatas());
            auto* view = new WholeOrderView(orders->wholeOrderLogic(), orders->orderLogic(), nullptr);
            root->navigator()->replaceAll(view);
            QTRY_VERIFY(view->isVisible());
            view->toggleLine("A-1");
            button = view->completeButton();
            running = [this] { return orders->wholeOrderLogic()->isCompletingDelivery(); };
            enabledAfter = status != 200; // a failed shipping keeps its ticks
        } else {
            auto* body = new DashboardBody(home.get(), nullptr, nullptr, nullptr);
            root->navigator()->replaceAll(body);
            QTRY_VERIFY(body->isVisible());
            TodoItem* card = body->todoItem(0);
            button = card->toggleButton();
            QTest::mouseClick(button, Qt::LeftButton); // 수정
            QVERIFY(card->isEditing());
            card->editor()->setPlainText(QStringLiteral("새 메모"));
            const QString key = QString::fromLatin1(DashboardBody::memoCategories()[0].key);
            running = [this, key] { return home->isSavingTodo(key); };
            enabledAfter = true;
        }
        backend->clearRequests();
        QVERIFY(button->isEnabled());

        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!button->isEnabled());
        QTest::qWait(10);
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE(backend->requestsTo(during).size(), 1);
        QVERIFY(!button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(!running());
        QVERIFY(!root->loading()->isLoading());
        QCOMPARE(backend->requestsTo(route.path).size(), 1);
        QCOMPARE(button->isEnabled(), enabledAfter);
    }

    // A write that adds quantities or creates records and gets no answer: the orange bar, what it touches
    // read again, and the key kept for the same action; an answer (success or refusal) ends the action.
    void unansweredWriteKeepsItsKey_data() {
        QTest::addColumn<Write>("write");
        QTest::addColumn<QStringList>("rereads");
        QTest::addColumn<QString>("refusal"); // the red bar of a 409
        QTest::addRow("완료 처리") << Write::wholesale << QStringList{"/service/stock"}
                                   << "항목 처리에 실패했습니다.";
        QTest::addRow("배송완료") << Write::delivery << QStringList{"/service/order", "/service/stock"}
                                  << "재고가 부족합니다.";
        QTest::addRow("주문 반영하기 (time-out)")
            << Write::ably << QStringList{"/service/order", "/service/stock"}
            << "주문을 서버에 반영하는 중 오류가 발생했습니다.";
        QTest::addRow("inventory add")
            << Write::inventoryAdd << QStringList{"/service/stock"} << "오류가 발생했습니다.";
        QTest::addRow("backorder add")
            << Write::backorderAdd << QStringList{"/service/stock"} << "오류가 발생했습니다.";
        QTest::addRow("arrival") << Write::arrival << QStringList{"/service/stock"} << "오류가 발생했습니다.";
    }

    void unansweredWriteKeepsItsKey() {
        QFETCH(Write, write);
        QFETCH(QStringList, rereads);
        QFETCH(QString, refusal);
        const QString path = routeOf(write).path;
        serve(0, 0);
        const auto unanswered = [&] {
            Response r;
            r.hang = write == Write::ably; // its time-out is short here; the others lose the connection
            r.drop = !r.hang;
            backend->on("POST", path, r);
        };
        const auto sentKey = [&](qsizetype from) {
            const QList<QByteArray> keys = keysSince(path, from);
            if (keys.size() != 1)
                qWarning() << "keys" << keys;
            return keys.size() == 1 ? keys.first() : QByteArray();
        };

        // No answer: orange, the lists read again, a fresh key.
        unanswered();
        QHash<QString, qsizetype> readsBefore;
        for (const QString& p : rereads)
            readsBefore.insert(p, backend->requestsTo(p).size());
        awaitTask(run(write));
        QVERIFY(bar()->isShowing());
        QCOMPARE(bar()->text(), unknownOutcomeText());
        QCOMPARE(bar()->kind(), Kind::warning);
        QVERIFY(!root->loading()->isLoading());
        for (const QString& p : rereads)
            QCOMPARE(backend->requestsTo(p).size(), readsBefore.value(p) + 1);
        const QByteArray first = sentKey(0);
        QCOMPARE(first.size(), 36);
        QVERIFY(!QUuid::fromString(QString::fromLatin1(first)).isNull());

        // The same action again: the same key, unanswered or answered.
        qsizetype sent = backend->requestsTo(path).size();
        awaitTask(run(write));
        QCOMPARE(sentKey(sent), first);
        backend->on("POST", path, Response::json(200, kAccepted));
        NotificationBar::removeCurrent(root);
        sent = backend->requestsTo(path).size();
        awaitTask(run(write));
        QCOMPARE(sentKey(sent), first);
        QVERIFY(!bar()->isShowing() || bar()->kind() == Kind::success);

        // Done: the next action is a new one.
        sent = backend->requestsTo(path).size();
        awaitTask(run(write));
        const QByteArray afterSuccess = sentKey(sent);
        QVERIFY(!afterSuccess.isEmpty() && afterSuccess != first);

        // After no answer, a changed action is another action.
        unanswered();
        sent = backend->requestsTo(path).size();
        awaitTask(run(write));
        const QByteArray pending = sentKey(sent);
        sent = backend->requestsTo(path).size();
        awaitTask(run(write, 1));
        const QByteArray changed = sentKey(sent);
        QVERIFY(!pending.isEmpty() && !changed.isEmpty() && changed != pending && pending != afterSuccess);

        // A refusal is an answer: red as ever, and the action is over.
        NotificationBar::removeCurrent(root);
        backend->on("POST", path, Response::json(409, QJsonObject{{"message", "재고가 부족합니다."}}));
        sent = backend->requestsTo(path).size();
        awaitTask(run(write, 1));
        QCOMPARE(sentKey(sent), changed);
        QVERIFY(bar()->isShowing());
        QCOMPARE(bar()->text(), refusal);
        QCOMPARE(bar()->kind(), Kind::error);
        sent = backend->requestsTo(path).size();
        awaitTask(run(write, 1));
        QVERIFY(sentKey(sent) != changed);
    }

    // Writes that set values rather than add them carry no key.
    void settingWritesCarryNoKey() {
        serve(0, 0);
        awaitTask(run(Write::inventoryEdit));
        awaitTask(run(Write::backorderEdit));
        for (const FakeBackend::Request& r : backend->requests())
            QVERIFY(r.header("Idempotency-Key").isEmpty());
    }
};

QTEST_MAIN(TstUserWrites)
#include "tst_user_writes.moc"
