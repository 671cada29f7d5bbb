#include "await_task.h"
#include "backend_test.h"
#include "core/global/auth_service.h"
#include "core/global/navigator.h"
#include "core/ui/modal_host.h"
#include "core/ui/notification_bar.h"
#include "core/ui/record_list_view.h"
#include "fake_backend.h"
#include "features/home/home_logic.h"
#include "features/order/dispatch_logic.h"
#include "features/order/dispatch_view.h"
#include "features/order/order_logic.h"
#include "features/order/order_page.h"
#include "features/order/product_order_logic.h"
#include "features/order/product_order_view.h"
#include "features/order/stock_dialogs.h"
#include "features/order/stock_history_dialog.h"
#include "features/order/whole_order_logic.h"
#include "features/order/whole_order_view.h"
#include "features/product/product_logic.h"
#include "features/setting/setting_logic.h"
#include "features/wholesale_order/wholesale_order_logic.h"
#include "my_app.h"
#include "seoul_test_main.h"
#include "test_app.h"

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

using Response = FakeBackend::Response;
using order_view::OrderTab;

namespace {
QJsonValue parse(const QString& json) {
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

// One order per line: "platform|orderNo|lineNo|name|option|quantity|remain|date[|status[|claim]]".
QJsonObject ordersAnswer(const QStringList& specs) {
    QJsonObject data;
    for (const QString& spec : specs) {
        const QStringList f = spec.split(QLatin1Char('|'));
        QJsonObject line{{"product_order_no", f[2]}, {"product_name", f[3]},
                         {"quantity", f[5].toInt()}, {"remain_quantity", f[6].toInt()},
                         {"order_date", f[7]},       {"product_order_status", f.value(8, "PAYED")}};
        if (f[4] != QLatin1String("<none>"))
            line.insert("option_config", f[4]);
        if (!f.value(9).isEmpty())
            line.insert("claim_status", f[9]);
        if (f[3] == QStringLiteral("니트"))
            line.insert("option_id", f[4] == QStringLiteral("블랙") ? 7 : 8);
        QJsonArray list = data.value(f[0]).toArray();
        list.append(
            QJsonObject{{"order_no", f[1]}, {"buyer_name", "구매자" + f[1]}, {"products", QJsonArray{line}}});
        data.insert(f[0], list);
    }
    return QJsonObject{{"result", true}, {"data", data}};
}

// "name/option=quantity[#id]" entries.
QJsonArray stockRows(const QStringList& specs) {
    QJsonArray rows;
    int id = 100;
    for (const QString& spec : specs) {
        const int slash = spec.indexOf(QLatin1Char('/'));
        const int eq = spec.indexOf(QLatin1Char('='));
        const int hash = spec.indexOf(QLatin1Char('#'));
        const qint64 optionId = hash > 0 ? spec.mid(hash + 1).toLongLong() : ++id;
        rows.append(QJsonObject{{"option_id", optionId},
                                {"product_name", spec.left(slash)},
                                {"option_config", spec.mid(slash + 1, eq - slash - 1)},
                                {"quantity", spec.mid(eq + 1, hash > 0 ? hash - eq - 1 : -1).toInt()}});
    }
    return rows;
}

QJsonObject statuses(const QStringList& synced) {
    QJsonObject markets;
    for (const QString& key : {QStringLiteral("naver"), QStringLiteral("zigzag"), QStringLiteral("cafe24")})
        markets.insert(key,
                       QJsonObject{{"isLinked", synced.contains(key)}, {"isSynced", synced.contains(key)}});
    return QJsonObject{{"linkedMarkets", markets}};
}

QStringList sorted(QStringList list) {
    list.sort();
    return list;
}
} // namespace

class TstOrderView : public BackendTest {
    Q_OBJECT

    void signIn() {
        backend->on("POST", "/auth/login", Response::json(200, QJsonObject{{"token", "tok.en.value"}}));
        awaitTask(AuthService::instance().login(QStringLiteral("seller1"), QStringLiteral("secret1")));
    }

    void serve(const QStringList& lines, const QStringList& inventory, const QStringList& backorders = {}) {
        backend->on("GET", "/service/order", Response::json(200, ordersAnswer(lines)));
        backend->on("GET", "/service/stock",
                    Response::json(200, QJsonObject{{"inventories", stockRows(inventory)},
                                                    {"backorders", stockRows(backorders)}}));
    }

private slots:
    void packing_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("inventory");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QStringList>("allocated");
        QTest::addColumn<int>("ready");
        const QString d1 = "2026-12-01T10:00:00+09:00", d2 = "2026-12-02T10:00:00+09:00",
                      d3 = "2026-12-03T10:00:00+09:00";
        QTest::addRow("the older line takes the stock")
            << QStringList{"naver|B|B-1|니트|블랙|2|2|" + d2, "naver|A|A-1|니트|블랙|3|3|" + d1}
            << QStringList{"니트/블랙=4"} << "all" << QStringList{"A-1"} << 1;
        QTest::addRow("enough for both")
            << QStringList{"naver|B|B-1|니트|블랙|2|2|" + d2, "naver|A|A-1|니트|블랙|3|3|" + d1}
            << QStringList{"니트/블랙=5"} << "all" << QStringList{"A-1", "B-1"} << 2;
        QTest::addRow("a line that does not fit leaves the stock to later ones")
            << QStringList{"naver|A|A-1|니트|블랙|5|5|" + d1, "naver|B|B-1|니트|블랙|1|1|" + d2}
            << QStringList{"니트/블랙=3"} << "all" << QStringList{"B-1"} << 1;
        QTest::addRow("nothing remaining packs the whole quantity")
            << QStringList{"naver|A|A-1|니트|블랙|2|0|" + d1} << QStringList{"니트/블랙=2"} << "all"
            << QStringList{"A-1"} << 1;
        QTest::addRow("선택 옵션 없음 meets an empty option in the view only")
            << QStringList{"naver|A|A-1|셔츠|선택 옵션 없음|1|1|" + d1} << QStringList{"셔츠/=1"} << "all"
            << QStringList{"A-1"} << 0;
        QTest::addRow("a line without option meets 단일 상품")
            << QStringList{"naver|A|A-1|셔츠|<none>|1|1|" + d1} << QStringList{"셔츠/단일 상품=1"} << "all"
            << QStringList{"A-1"} << 1;
        QTest::addRow("an unreadable date goes last")
            << QStringList{"naver|X|X-1|니트|블랙|1|1|어제쯤", "naver|A|A-1|니트|블랙|1|1|" + d3}
            << QStringList{"니트/블랙=1"} << "all" << QStringList{"A-1"} << 1;
        QTest::addRow("the marketplace filter leaves the stock to its own lines")
            << QStringList{"naver|A|A-1|니트|블랙|1|1|" + d1, "zigzag|Z|Z-1|니트|블랙|1|1|" + d2}
            << QStringList{"니트/블랙=1"} << "zigzag" << QStringList{"Z-1"} << 1;
        QTest::addRow("nothing to pack is skipped by the view, counted by the total")
            << QStringList{"naver|A|A-1|니트|블랙|0|0|" + d1} << QStringList{} << "all" << QStringList{} << 1;
        QTest::addRow("claims and shipped lines are not on the desk")
            << QStringList{"naver|A|A-1|니트|블랙|1|1|" + d1 + "|PAYED|CANCEL_REQUEST",
                           "naver|B|B-1|니트|블랙|1|1|" + d2 + "|DELIVERING"}
            << QStringList{"니트/블랙=5"} << "all" << QStringList{} << 0;
    }

    void packing() {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, inventory);
        QFETCH(QString, platform);
        QFETCH(QStringList, allocated);
        QFETCH(int, ready);
        signIn();
        serve(lines, inventory);
        OrderLogic orders;
        awaitTask(orders.loadDatas());
        WholeOrderView view(orders.wholeOrderLogic(), orders.orderLogic(), nullptr);
        view.resize(1200, 800);
        view.show();
        view.setSelectedPlatform(platform);
        QCOMPARE(sorted(view.allocated().values()), allocated);
        QCOMPARE(orders.wholeOrderLogic()->readyToShipCount(), ready);
    }

    void packingViewAndSelection() {
        signIn();
        backend->on("GET", "/api/status", Response::json(200, statuses({"naver", "zigzag"})));
        serve({"naver|N1|N1-1|니트|블랙|1|1|2026-12-01T10:00:00+09:00",
               "naver|N2|N2-1|코트|L|1|1|2026-12-02T10:00:00+09:00",
               "zigzag|Z1|Z1-1|니트|화이트|1|1|2026-12-03T10:00:00+09:00"},
              {"니트/블랙=1", "니트/화이트=1"});
        OrderLogic orders;
        SettingLogic settings;
        awaitTask(settings.loadDatas());
        awaitTask(orders.loadDatas());
        WholeOrderView view(orders.wholeOrderLogic(), orders.orderLogic(), &settings);
        view.resize(1200, 800);
        view.show();
        // Groups with an allocated line first; the desk is not empty.
        QCOMPARE(view.visibleOrderNumbers(), (QList<QString>{"N1", "Z1", "N2"}));
        QVERIFY(!view.emptyState()->isVisible());
        QCOMPARE(view.platformChoices(), (QStringList{"naver", "zigzag"}));
        QVERIFY(!view.completeButton()->isEnabled());

        // Only allocated lines tick; the summary follows in ticking order.
        view.toggleLine("N2-1");
        QVERIFY(view.selectedLines().isEmpty());
        view.toggleLine("Z1-1");
        view.toggleLine("N1-1");
        QCOMPARE(view.selectedLines().size(), 2);
        QCOMPARE(view.selectedLines().first().productOrderNo, QStringLiteral("Z1-1"));
        QCOMPARE(view.summaryCount()->text(), QStringLiteral("2건"));
        QVERIFY(view.completeButton()->isEnabled() && view.exportButton()->isEnabled());

        // Search by buyer, order number or product name; no hit keeps the bar with its own text.
        view.setSearchText("구매자z1");
        QCOMPARE(view.visibleOrderNumbers(), (QList<QString>{"Z1"}));
        view.setSearchText("코트");
        QCOMPARE(view.visibleOrderNumbers(), (QList<QString>{"N2"}));
        view.setSearchText("없는 주문");
        QVERIFY(view.visibleOrderNumbers().isEmpty());
        QVERIFY(view.noMatchLabel()->isVisible());
        QVERIFY(!view.emptyState()->isVisible());
        view.setSearchText("");

        // Another marketplace drops the lines it no longer allocates from the selection.
        view.setSelectedPlatform("naver");
        QCOMPARE(view.selectedLines().size(), 1);
        QCOMPARE(view.selectedLines().first().productOrderNo, QStringLiteral("N1-1"));
        QCOMPARE(view.visibleOrderNumbers(), (QList<QString>{"N1", "N2"}));
        QCOMPARE(view.platformButton()->text(), QStringLiteral("네이버"));

        // A stock change that uncovers the line drops it as well.
        orders.orderLogic()->setStock({}, {});
        QTRY_VERIFY(view.selectedLines().isEmpty());
        QVERIFY(!view.completeButton()->isEnabled());
        view.clearSelection();
    }

    void emptyDesk() {
        signIn();
        serve({}, {});
        OrderLogic orders;
        awaitTask(orders.loadDatas());
        WholeOrderView view(orders.wholeOrderLogic(), orders.orderLogic(), nullptr);
        view.show();
        QVERIFY(view.emptyState()->isVisible());
        QCOMPARE(view.emptyState()->findChild<QLabel*>("emptyText")->text(),
                 QStringLiteral("현재 발송(포장) 대기 중인 주문이 없습니다.\n(결제완료 상태이며 취소요청이 "
                                "없는 건만 표시됩니다)"));
    }

    void koreanDate_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addRow("no zone: as it reads") << "2025-03-07T09:05:00" << "2025년 03월 07일 09:05";
        QTest::addRow("Korean zone") << "2025-03-07T09:05:00+09:00" << "2025년 03월 07일 09:05";
        QTest::addRow("UTC becomes Korean time") << "2025-03-07T00:05:00Z" << "2025년 03월 07일 09:05";
        QTest::addRow("with milliseconds") << "2025-12-31T23:59:59.123Z" << "2026년 01월 01일 08:59";
        QTest::addRow("garbage stays") << "어제 오후" << "어제 오후";
        QTest::addRow("empty stays") << "" << "";
    }

    void koreanDate() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(WholeOrderLogic::_formatKoreanDate(text), shown);
    }

    void validation_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("arrival"); // against a backorder of 3
        QTest::addRow("empty") << "" << "필수" << "수량을 입력하세요.";
        QTest::addRow("letters") << "abc" << "숫자만" << "숫자만 입력하세요.";
        QTest::addRow("fraction") << "1.5" << "숫자만" << "숫자만 입력하세요.";
        QTest::addRow("negative") << "-1" << "0 이상" << "1 이상의 값을 입력하세요.";
        QTest::addRow("zero") << "0" << "" << "1 이상의 값을 입력하세요.";
        QTest::addRow("exactly the backorder") << "3" << "" << "";
        QTest::addRow("one more than the backorder") << "4" << "" << "미송 수량(3개)을 초과할 수 없습니다.";
    }

    void validation() {
        QFETCH(QString, text);
        QFETCH(QString, edit);
        QFETCH(QString, arrival);
        QCOMPARE(stock_dialogs::validateQuantity(text), edit);
        QCOMPARE(stock_dialogs::validateArrival(text, 3), arrival);
    }

    void stockDialogs() {
        signIn();
        serve({}, {"니트/블랙=2#7", "니트/화이트=0#8"}, {"니트/블랙=3#7"});
        backend->on("POST", "/service/stock/inventory/update-bulk", Response::json(200, QJsonObject{}));
        backend->on("POST", "/service/stock/backorder/arrive", Response::json(200, QJsonObject{}));
        backend->on("POST", "/service/stock/backorder/add", Response::json(200, QJsonObject{}));
        backend->on("GET", "/service/product", Response::json(200, parse(R"({"data": [
            {"id": 50, "represent_product_name": "니트", "options": [
                {"id": 7, "option_config": "블랙"}, {"id": 9, "option_config": "블랙"}, {"id": 8, "option_config": ""},
                {"id": 10, "option_config": "단일 상품"}]},
            {"id": 60, "represent_product_name": "머플러", "options": []}]})")));
        QPointer<MyApp> root = test_app::makeRoot(1400, 900);
        OrderLogic orders;
        ProductLogic products;
        awaitTask(products.loadData());
        awaitTask(orders.loadDatas());
        auto* page = new OrderPage(&orders, &products, nullptr, nullptr, nullptr);
        root->navigator()->replaceAll(page);
        QTRY_VERIFY(page->isVisible());
        ProductOrderView* view = page->productOrderView();
        ModalHost* host = ModalHost::of(page);

        // An unchanged edit still sends every option of the group.
        view->inventoryPanel()->editGroup(0);
        QCOMPARE(host->count(), 1);
        QCOMPARE(host->top()->findChild<QLabel*>("dialogTitle")->text(), QStringLiteral("재고 수량 수정"));
        QList<QLineEdit*> fields = host->top()->findChildren<QLineEdit*>("quantityField");
        QCOMPARE(fields.size(), 2);
        fields[1]->setText("x");
        QPushButton* save = nullptr;
        for (QPushButton* b : host->top()->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("저장"))
                save = b;
        save->click();
        QCOMPARE(host->count(), 1); // refused: the message is under the field
        fields[1]->setText("0");
        save->click();
        QTRY_COMPARE(backend->requestsTo("/service/stock/inventory/update-bulk").size(), 1);
        QCOMPARE(backend->requestsTo("/service/stock/inventory/update-bulk").first().json(),
                 parse(R"({"items": [{"optionId": 7, "quantity": 2}, {"optionId": 8, "quantity": 0}]})"));
        QCOMPARE(host->count(), 0);
        QTRY_COMPARE(NotificationBar::of(root)->text(), QStringLiteral("재고 수량이 저장되었습니다."));

        // Arrival: n is taken, n + 1 is refused.
        view->backorderPanel()->arrive(0, 0);
        QLineEdit* field = host->top()->findChild<QLineEdit*>("arrivalField");
        QCOMPARE(field->placeholderText(), QStringLiteral("최대 3개"));
        QPushButton* ok = nullptr;
        for (QPushButton* b : host->top()->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("확인"))
                ok = b;
        field->setText("4");
        ok->click();
        QCOMPARE(host->count(), 1);
        field->setText("3");
        ok->click();
        QTRY_COMPARE(backend->requestsTo("/service/stock/backorder/arrive").size(), 1);
        QCOMPARE(backend->requestsTo("/service/stock/backorder/arrive").first().json(),
                 parse(R"({"optionId": 7, "quantity": 3})"));

        // The product search keeps the first option of each text; a product without options adds its own id.
        QWidget* dialog = stock_dialogs::openProductSearch(view->backorderPanel(), orders.orderLogic(),
                                                           &products, stock_dialogs::StockList::backorder);
        QCOMPARE(dialog->findChild<QLabel*>("dialogTitle")->text(), QStringLiteral("미송 상품 추가"));
        // The catalogue's order is its own (newest first); find the two products by name.
        auto product = [&products](const QString& name) {
            for (const Product& p : products.products())
                if (p.name == name)
                    return p;
            return Product{};
        };
        QCOMPARE(stock_dialogs::distinctOptions(product(QStringLiteral("니트"))).size(), 2);
        const QList<StockItem> single = stock_dialogs::distinctOptions(product(QStringLiteral("머플러")));
        QCOMPARE(single.size(), 1);
        QCOMPARE(single.first().optionId, 60);
        QCOMPARE(single.first().optionConfig, QStringLiteral("단일 상품"));
        auto* list = dialog->findChild<RecordListView*>("productList");
        QCOMPARE(list->model()->rowCount(), 2);
        dialog->findChild<QLineEdit*>("searchField")->setText("머플");
        QCOMPARE(list->model()->rowCount(), 1);
        dialog->findChild<QLineEdit*>("searchField")->setText("없음");
        QVERIFY(dialog->findChild<QLabel*>("emptyText")->isVisible());
        dialog->findChild<QLineEdit*>("searchField")->setText("머플");
        // Open the row, then press its "추가".
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          QPoint(list->viewport()->width() - 40, 60 + 20));
        QTRY_COMPARE(backend->requestsTo("/service/stock/backorder/add").size(), 1);
        QCOMPARE(backend->requestsTo("/service/stock/backorder/add").first().json(),
                 parse(R"({"optionId": 60, "quantity": 1})"));
        QCOMPARE(host->count(), 0);

        // The clock of an option opens its history, newest first.
        backend->on("GET", "/service/stock/history", Response::json(200, parse(R"({"result": true, "data": {
            "items": [{"id": 2, "optionId": 7, "kind": "inventory", "before": 3, "after": 2, "reason": "배송완료",
                       "who": "seller", "at": "2026-12-18T01:00:00.000Z"},
                      {"id": 1, "optionId": 7, "kind": "inventory", "before": 0, "after": 3, "reason": "입고",
                       "who": "seller", "at": "2026-12-17T01:00:00.000Z"}], "hasMore": false}})")));
        RecordListView* stock = view->inventoryPanel()->list();
        QTest::mouseClick(stock->viewport(), Qt::LeftButton, {},
                          QPoint(stock->viewport()->width() - 1 - 10 - 12, 10 + 40 + 6 + 4 + 12));
        QCOMPARE(host->count(), 1);
        auto* history = qobject_cast<StockHistoryDialog*>(host->top());
        QVERIFY(history);
        QCOMPARE(history->findChild<QLabel*>("historySubtitle")->text(), QStringLiteral("니트 · 블랙"));
        QTRY_COMPARE(history->list()->model()->rowCount(), 2);
        QCOMPARE(backend->requestsTo("/service/stock/history").last().query,
                 QStringLiteral("optionId=7&page=1&size=50"));
        QCOMPARE(history->history()->changes().first().reason, QStringLiteral("배송완료"));
        QVERIFY(!history->findChild<QPushButton*>("historyMore")->isVisible());
        history->closeDialog();
        QTRY_COMPARE(host->count(), 0);
        delete root;
    }

    void productOrderScreen() {
        signIn();
        serve({"naver|A|A-1|니트|블랙|5|5|2026-12-01T10:00:00+09:00",
               "naver|B|B-1|코트|L|1|1|2026-12-01T11:00:00+09:00",
               "zigzag|C|C-1|코트|L|2|2|2026-12-01T12:00:00+09:00|반품 요청"},
              {"니트/블랙=2#7"}, {"니트/블랙=1#7"});
        QPointer<MyApp> root = test_app::makeRoot(1400, 900);
        OrderLogic orders;
        ProductLogic products;
        HomeLogic home;
        WholesaleOrderLogic wholesale;
        awaitTask(orders.loadDatas());
        auto* page = new OrderPage(&orders, &products, &home, nullptr, &wholesale);
        root->navigator()->replaceAll(page);
        QTRY_VERIFY(page->isVisible());
        ProductOrderView* view = page->productOrderView();
        // The return raises its own tab, not the page's count.
        QCOMPARE(page->tabButton(0)->text(), QStringLiteral("주문 처리 (6)"));
        QCOMPARE(view->tabButton(OrderTab::ret)->text(), QStringLiteral("반품 요청 (2)"));
        QCOMPARE(view->tabButton(OrderTab::normal)->text(), QStringLiteral("결제 완료 (6)"));
        // Cards that still need buying come first.
        QCOMPARE(view->cards().size(), 2);
        QCOMPARE(view->cards().at(0).name, QStringLiteral("니트"));
        QCOMPARE(order_view::coverText(view->cards().at(0).options.at(0)),
                 QStringLiteral("5개 - 2개 - 1개 = 2개"));
        QVERIFY(!view->cards().at(0).covered);
        view->setOrderTab(OrderTab::ret);
        QCOMPARE(view->cards().size(), 1);
        QCOMPARE(view->cards().at(0).options.at(0).chips, (QList<QPair<QString, qint64>>{{"zigzag", 2}}));
        view->setOrderTab(OrderTab::exchange);
        QVERIFY(view->orderEmptyLabel()->isVisible());
        QCOMPARE(view->orderEmptyLabel()->text(), QStringLiteral("교환 요청된 주문이 없습니다."));
        view->setOrderTab(OrderTab::normal);

        // 4 in stock covers the option: = 0개 and a covered card.
        orders.orderLogic()->setStock({StockItem{7, "니트", "블랙", 4, std::nullopt}},
                                      {StockItem{7, "니트", "블랙", 1, std::nullopt}});
        QTRY_VERIFY(view->cards().size() == 2 && view->cards().at(1).name == QStringLiteral("니트"));
        QCOMPARE(order_view::coverText(view->cards().at(1).options.at(0)),
                 QStringLiteral("5개 - 4개 - 1개 = 0개"));
        QVERIFY(view->cards().at(1).covered);

        // Stock panel searches are their own.
        view->backorderPanel()->searchField()->setText("없는 상품");
        QVERIFY(view->backorderPanel()->emptyLabel()->isVisible());
        QCOMPARE(view->backorderPanel()->emptyLabel()->text(), QStringLiteral("검색 결과가 없습니다."));
        QVERIFY(view->inventoryPanel()->list()->isVisible());
        view->backorderPanel()->searchField()->setText("");
        QVERIFY(view->backorderPanel()->list()->isVisible());

        // A narrow window stacks the panels in one scrolling column.
        QVERIFY(view->isWide());
        root->resize(1000, 800);
        QTRY_VERIFY(!view->isWide());
        QCOMPARE(view->inventoryPanel()->height(), 300);
        QVERIFY(view->findChild<QScrollArea*>("narrowScroll")->isVisible());
        root->resize(1400, 900);
        QTRY_VERIFY(view->isWide());

        // The name opens the products page searched for it.
        view->openProduct("니트");
        QCOMPARE(products.searchQuery(), QStringLiteral("니트"));
        QCOMPARE(home.currentPageIndex(), 1);

        // The packing tab is the second page tab; "도매처 주문" hands the needs over and opens page 5.
        page->tabButton(1)->click();
        QCOMPARE(orders.currentTab(), 1);
        QTRY_VERIFY(page->wholeOrderView()->isVisible());
        page->openWholesaleOrder();
        QCOMPARE(wholesale.items().size(), 1); // the knit is covered by now
        QCOMPARE(wholesale.items().first().productName, QStringLiteral("코트"));
        QCOMPARE(wholesale.productOrderLogic(), orders.orderLogic());
        QCOMPARE(home.currentPageIndex(), 5);
        delete root;
    }

    void headingKeepsTheOrderNumberWhole_data() {
        QTest::addColumn<int>(
            "spare"); // width beyond "order number + gap + side"; the label adds to it when kept
        QTest::addColumn<bool>("labelKept");
        QTest::addColumn<int>("side"); // the side's width; -1: all that is left
        QTest::addRow("room for all") << 200 << true << -1;
        QTest::addRow("the label gives way") << 10 << false << 120;
        QTest::addRow("then the side") << -70 << false << 50;
        QTest::addRow("a line narrower than the number") << -400 << false << 0;
    }

    void headingKeepsTheOrderNumberWhole() {
        QFETCH(int, spare);
        QFETCH(bool, labelKept);
        QFETCH(int, side);
        const QFontMetrics metrics(QFont(QStringLiteral("Sans"), 11, QFont::Bold));
        const QString label = QStringLiteral("주문번호 ");
        const QString number = QStringLiteral("12612011234567890");
        const int gap = 12;
        const int width = metrics.horizontalAdvance(number) + 2 + gap + 120 + spare +
                          (labelKept ? metrics.horizontalAdvance(label) : 0);
        const packing::HeadingFit fit = packing::fitHeading(metrics, label, number, width, 120, gap);
        QCOMPARE(fit.heading, labelKept ? label + number : number);
        QCOMPARE(fit.sideWidth, side < 0 ? width - metrics.horizontalAdvance(fit.heading) - 2 - gap : side);
        // Whatever the width, the heading is drawn whole.
        QVERIFY(fit.heading.endsWith(number));
    }

    void noOrdersAtAll() {
        signIn();
        serve({}, {});
        QPointer<MyApp> root = test_app::makeRoot(1400, 900);
        OrderLogic orders;
        awaitTask(orders.loadDatas());
        auto* page = new OrderPage(&orders, nullptr, nullptr, nullptr, nullptr);
        root->navigator()->replaceAll(page);
        QTRY_VERIFY(page->isVisible());
        QCOMPARE(page->tabButton(0)->text(), QStringLiteral("주문 처리 (0)"));
        QCOMPARE(page->tabButton(1)->text(), QStringLiteral("모든 주문 (0)"));
        ProductOrderView* view = page->productOrderView();
        const QStringList empties{"발주 대기 중인 주문이 없습니다.", "교환 요청된 주문이 없습니다.",
                                  "반품 요청된 주문이 없습니다.", "취소 요청된 주문이 없습니다."};
        for (int i = 0; i < 4; ++i) {
            view->setOrderTab(OrderTab(i));
            QCOMPARE(view->orderEmptyLabel()->text(), empties.at(i));
            QCOMPARE(view->tabButton(OrderTab(i))->text().right(3), QStringLiteral("(0)"));
        }
        QCOMPARE(view->inventoryPanel()->emptyLabel()->text(),
                 QStringLiteral("현재 등록된 재고가 없습니다."));
        delete root;
    }

    // "송장 전송": packed parcels wait in the third tab; a scanner's numbers go to one parcel after another,
    // the send takes two and one is refused with the marketplace's reason, which stays on its row.
    void dispatchTab() {
        signIn();
        auto waiting = [](const QStringList& orders) {
            QJsonObject data;
            QJsonArray list;
            for (const QString& order : orders)
                list.append(QJsonObject{
                    {"order_no", order},
                    {"buyer_name", "구매자" + order},
                    {"receiver_name", "수령" + order},
                    {"products", QJsonArray{QJsonObject{{"product_order_no", order + "-1"},
                                                        {"product_name", "니트"},
                                                        {"option_config", "블랙"},
                                                        {"quantity", 1},
                                                        {"remain_quantity", 0},
                                                        {"order_date", "2026-12-01T10:00:00+09:00"},
                                                        {"product_order_status", "DELIVERING"},
                                                        {"awaiting_tracking", true}}}}});
            data.insert("naver", list);
            return QJsonObject{{"result", true}, {"data", data}};
        };
        backend->on("GET", "/service/order", Response::json(200, waiting({"A", "B", "C"})));
        backend->on(
            "GET", "/service/stock",
            Response::json(200, QJsonObject{{"inventories", QJsonArray{}}, {"backorders", QJsonArray{}}}));
        QPointer<MyApp> root = test_app::makeRoot(1400, 900);
        OrderLogic orders;
        awaitTask(orders.loadDatas());
        auto* page = new OrderPage(&orders, nullptr, nullptr, nullptr, nullptr);
        root->navigator()->replaceAll(page);
        QTRY_VERIFY(page->isVisible());
        QCOMPARE(page->tabButton(2)->text(), QStringLiteral("송장 전송 (3)"));
        QTest::mouseClick(page->tabButton(2), Qt::LeftButton);
        DispatchView* view = page->dispatchView();
        QTRY_VERIFY(view->isVisible());
        view->findChild<QComboBox*>("dispatchCourier")->setCurrentText(QStringLiteral("CJ대한통운"));

        QCOMPARE(view->currentRow(), 0);
        for (const char* number : {"630012345671", "630012345672", "6300-1234-5673"}) {
            QTest::keyClicks(view->scanField(), QString::fromLatin1(number));
            QTest::keyClick(view->scanField(), Qt::Key_Return);
        }
        QVERIFY(view->scanField()->text().isEmpty());
        QCOMPARE(orders.dispatchLogic()->readyCount(), 3);
        auto* send = view->findChild<QPushButton*>("dispatchSend");
        QCOMPARE(send->text(), QStringLiteral("송장 전송 (3)"));

        backend->on("POST", "/service/order/dispatch", [&](const FakeBackend::Request& r) {
            QJsonArray answers;
            for (const QJsonValue& v : r.json().toObject().value("items").toArray()) {
                const QString no = v.toObject().value("productOrderNo").toString();
                answers.append(QJsonObject{{"productOrderNo", no},
                                           {"ok", no != "B-1"},
                                           {"message", no == "B-1" ? "유효하지 않은 송장번호입니다." : ""}});
            }
            backend->on("GET", "/service/order", Response::json(200, waiting({"B"})));
            return Response::json(200, QJsonObject{{"result", true}, {"data", answers}});
        });
        QTest::mouseClick(send, Qt::LeftButton);
        QTRY_COMPARE(view->table()->model()->rowCount(), 1);
        QCOMPARE(backend->requestsTo("/service/order/dispatch").size(), 1);
        QCOMPARE(backend->requestsTo("/service/order/dispatch")
                     .first()
                     .json()["items"][2]["trackingNo"]
                     .toString(),
                 QStringLiteral("630012345673"));
        const QAbstractItemModel* table = view->table()->model();
        QCOMPARE(table->index(0, DispatchTableModel::order).data().toString(), QStringLiteral("B"));
        QCOMPARE(table->index(0, DispatchTableModel::state).data().toString(),
                 QStringLiteral("유효하지 않은 송장번호입니다."));
        QTRY_COMPARE(NotificationBar::of(root)->text(),
                     QStringLiteral("송장 2건 전송, 1건은 거절되었습니다. 사유를 확인해 주세요."));
        QCOMPARE(page->tabButton(2)->text(), QStringLiteral("송장 전송 (1)"));
        delete root;
    }
};

// Dates of the packing desk are shown in Korean time.
ZORV_SEOUL_TEST_MAIN(TstOrderView)
#include "tst_order_view.moc"
