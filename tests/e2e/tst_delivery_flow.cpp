#include "../app/xlsx_read_back.h"
#include "await_task.h"
#include "core/global/auth_service.h"
#include "core/global/global_loading.h"
#include "core/global/navigator.h"
#include "core/ui/notification_bar.h"
#include "e2e_session.h"
#include "features/order/delivery_export.h"
#include "features/order/order_logic.h"
#include "features/order/product_order_logic.h"
#include "features/order/whole_order_logic.h"
#include "my_app.h"
#include "server_process.h"
#include "test_app.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

namespace rb = xlsx_read_back;

namespace {
// One row of Ably's order spreadsheet as the upload sends it.
QJsonObject ablyRow(const QString& lineNo, const QString& orderNo, const QString& paidAt, int quantity) {
    return {{"결제일", paidAt},
            {"상품주문번호", lineNo},
            {"주문번호", orderNo},
            {"상품번호", 7001},
            {"상품명", "리넨 와이드 팬츠"},
            {"판매가", 39000},
            {"옵션 정보", "블랙 / M"},
            {"수량", quantity},
            {"결제액", 39000 * quantity},
            {"주문자명", "박주문"},
            {"수취인명", "이수령"},
            {"수취인 연락처", "010-0123-4567"},
            {"우편번호", "04524"},
            {"배송지 주소", "서울특별시 중구 세종대로 110"},
            {"배송 메모", "=1+1"},
            {"주문상태", "결제 완료"}};
}

// What is still to buy of the option, from the paid lines summed per option.
qint64 needOf(const ProductOrderLogic& products, qint64 option) {
    for (const auto& [name, options] : products.normalOrders())
        for (const StockItem& ordered : options)
            if (ordered.optionId == option)
                return products.need(ordered);
    return -1;
}

const OrderItem* find(const QList<OrderItem>& lines, const QString& number) {
    for (const OrderItem& line : lines)
        if (line.productOrderNo == number)
            return &line;
    return nullptr;
}
} // namespace

// The real service with the real models: stock added, the need shrinks, the packing desk allocates it,
// delivery completion takes it and the lines leave the desk; a line the stock does not cover and a
// repeat are refused with the service's reason; the shipping spreadsheet holds the receivers.
class TstDeliveryFlow : public QObject {
    Q_OBJECT

    ServerProcess server;
    QPointer<MyApp> root;
    QPointer<QWidget> screen;

    QString barText() const {
        NotificationBar* bar = NotificationBar::of(root);
        return bar && bar->isShowing() ? bar->text() : QString();
    }

private slots:
    void initTestCase() {
        const QString failure = e2e_session::startRegistered(server, QStringLiteral("ship01"));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        root = test_app::makeRoot(1280, 860);
        screen = new QWidget();
        root->navigator()->replaceAll(screen);
        QTRY_VERIFY(screen->isVisible());
    }

    void cleanupTestCase() { delete root; }

    void stockToShippedLines() {
        // Two paid lines of one option: 2 pieces (older), then 1.
        const ApiResponse upload = awaitTask(AuthService::instance().client().post(
            QStringLiteral("/service/ably/upload-order"),
            QJsonArray{ablyRow("E-1", "EO-1", "2026-03-02 10:00:00", 2),
                       ablyRow("E-2", "EO-2", "2026-03-03 10:00:00", 1)}));
        QCOMPARE(upload.status, 200);

        OrderLogic orders;
        ProductOrderLogic* products = orders.orderLogic();
        WholeOrderLogic* desk = orders.wholeOrderLogic();
        awaitTask(orders.loadDatas());
        const OrderItem* first = find(desk->filteredOrders(), QStringLiteral("E-1"));
        QVERIFY(first);
        const qint64 option = first->optionId.toLongLong();
        QVERIFY(option > 0);
        QCOMPARE(needOf(*products, option), 3);
        QCOMPARE(desk->readyToShipCount(), 0);

        // Two on hand: the need shrinks, and the older line is allocated (the younger waits).
        awaitTask(products->updateInventoryItems(
            screen, QJsonArray{QJsonObject{{"optionId", option}, {"quantity", 2}}}));
        QCOMPARE(barText(), QStringLiteral("재고 수량이 저장되었습니다."));
        QCOMPARE(needOf(*products, option), 1);
        const QList<bool> covered = WholeOrderLogic::allocate(
            desk->filteredOrders(), desk->filteredMatchKeys(), products->inventories(), "all");
        QSet<QString> allocated;
        for (int i = 0; i < covered.size(); ++i)
            if (covered.at(i))
                allocated.insert(desk->filteredOrders().at(i).productOrderNo);
        QCOMPARE(allocated, QSet<QString>{QStringLiteral("E-1")});
        QCOMPARE(desk->readyToShipCount(), 1);
        const OrderItem shipped = *find(desk->filteredOrders(), QStringLiteral("E-1"));
        const OrderItem waiting = *find(desk->filteredOrders(), QStringLiteral("E-2"));

        QVERIFY(awaitTask(desk->completeDelivery(screen, {shipped})));
        QCOMPARE(barText(), QStringLiteral("1건의 배송 처리 및 재고 삭제가 완료되었습니다."));
        QCOMPARE(NotificationBar::of(root)->kind(), NotificationBar::Kind::success);
        QVERIFY(!root->loading()->isLoading());
        // Read again: the stock is gone, the line left the desk, the younger one still waits for stock.
        QVERIFY(products->inventories().isEmpty());
        QVERIFY(!find(desk->filteredOrders(), QStringLiteral("E-1")));
        QVERIFY(find(desk->filteredOrders(), QStringLiteral("E-2")));
        QCOMPARE(desk->readyToShipCount(), 0);
        QCOMPARE(needOf(*products, option), 1);
        bool delivering = false;
        for (const OrderItem& line : orders.allOrders())
            delivering =
                delivering || (line.productOrderNo == u"E-1" && line.productOrderStatus == u"DELIVERING");
        QVERIFY(delivering);

        // Not covered, and shipped already: the service says why, and nothing moves.
        QVERIFY(!awaitTask(desk->completeDelivery(screen, {waiting})));
        QVERIFY2(barText().startsWith(QStringLiteral("재고가 부족합니다")), qPrintable(barText()));
        QCOMPARE(NotificationBar::of(root)->kind(), NotificationBar::Kind::error);
        QVERIFY(!awaitTask(desk->completeDelivery(screen, {shipped})));
        QCOMPARE(barText(), QStringLiteral("이미 배송 처리된 주문입니다: E-1"));
        QVERIFY(find(desk->filteredOrders(), QStringLiteral("E-2")));

        // The shipping spreadsheet of the waiting line carries the receiver the upload kept.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("배송정보.xlsx"));
        delivery_export::setSavePrompt([path](QObject*, const QString&) { return path; });
        awaitTask(desk->exportToExcel(screen, {waiting}));
        delivery_export::setSavePrompt({});
        QCOMPARE(barText(), QStringLiteral("1건의 배송정보를 '") + QFileInfo(dir.path()).fileName() +
                                QStringLiteral("' 폴더에 엑셀로 저장했습니다."));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const rb::Book book = rb::read(file.readAll());
        const rb::Sheet& sheet = book.sheets.first();
        QCOMPARE(sheet.cells.value("B2").text, QStringLiteral("E-2"));
        QCOMPARE(sheet.cells.value("E2").text, QStringLiteral("이수령"));
        QCOMPARE(sheet.cells.value("F2").text, QStringLiteral("010-0123-4567"));
        QCOMPARE(sheet.cells.value("G2").text, QStringLiteral("04524"));
        QCOMPARE(sheet.cells.value("G2").type, QStringLiteral("s"));
        QCOMPARE(sheet.cells.value("I2").text, QStringLiteral("=1+1"));
        QCOMPARE(sheet.cells.value("I2").type, QStringLiteral("s"));
        QCOMPARE(sheet.cells.value("J2").text, QStringLiteral("리넨 와이드 팬츠"));
        QCOMPARE(sheet.cells.value("K2").text, QStringLiteral("블랙 / M"));
    }
};

QTEST_MAIN(TstDeliveryFlow)
#include "tst_delivery_flow.moc"
