// The packing desk's two actions over the fake backend: delivery completion (request, bars, overlay,
// reload) and the shipping spreadsheet (save dialog, file read back).
#include "await_task.h"
#include "backend_test.h"
#include "core/global/auth_service.h"
#include "core/global/global_loading.h"
#include "core/global/navigator.h"
#include "core/model/order_model.h"
#include "core/ui/notification_bar.h"
#include "delivery_files.h"
#include "features/order/delivery_export.h"
#include "features/order/order_logic.h"
#include "features/order/whole_order_logic.h"
#include "features/order/whole_order_view.h"
#include "my_app.h"
#include "test_app.h"
#include "xlsx_read_back.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using Response = FakeBackend::Response;
namespace rb = xlsx_read_back;
using delivery_files::cellText;
using delivery_files::SavePrompt;

namespace {
OrderItem line(const QJsonObject& fields, const QString& platform = QStringLiteral("naver")) {
    return OrderItem::fromJson(fields, platform);
}

// Three lines of two orders, ticked in the order A-1, B-1, A-2.
QList<OrderItem> ticked() {
    return {line({{"order_no", "A"}, {"product_order_no", "A-1"}, {"quantity", 2}, {"remain_quantity", 2}}),
            line({{"order_no", "B"}, {"product_order_no", "B-1"}, {"quantity", 1}}, QStringLiteral("ably")),
            line({{"order_no", "A"}, {"product_order_no", "A-2"}, {"quantity", 1}, {"remain_quantity", 1}})};
}

} // namespace

class TstDelivery : public BackendTest {
    Q_OBJECT

public:
    // The remembered layout goes to a throw-away settings file, from the first view on.
    TstDelivery() { QStandardPaths::setTestModeEnabled(true); }

private:
    QPointer<MyApp> root;
    QPointer<QWidget> screen;

    void signIn() {
        backend->on("POST", "/auth/login", Response::json(200, QJsonObject{{"token", "tok.en.value"}}));
        awaitTask(AuthService::instance().login(QStringLiteral("seller1"), QStringLiteral("secret1")));
    }

    void openScreen() {
        root = test_app::makeRoot(1000, 700);
        screen = new QWidget();
        root->navigator()->replaceAll(screen);
        QTRY_VERIFY(screen->isVisible());
    }

    void closeScreen() { delete root; }

    // The desk on screen with order A's one line, which the inventory covers.
    WholeOrderView* openDeskWithOneCoveredLine(OrderLogic& orders) {
        const QJsonObject line{{"product_order_no", "A-1"},      {"product_name", "셔츠"},
                               {"option_config", "블랙"},        {"quantity", 1},
                               {"remain_quantity", 1},           {"order_date", "2026-12-01T10:00:00+09:00"},
                               {"product_order_status", "PAYED"}};
        backend->on(
            "GET", "/service/order",
            Response::json(
                200, QJsonObject{{"result", true},
                                 {"data", QJsonObject{{"naver", QJsonArray{QJsonObject{
                                                                    {"order_no", "A"},
                                                                    {"products", QJsonArray{line}}}}}}}}));
        const QJsonObject covered{
            {"option_id", 7}, {"product_name", "셔츠"}, {"option_config", "블랙"}, {"quantity", 1}};
        backend->on("GET", "/service/stock",
                    Response::json(200, QJsonObject{{"inventories", QJsonArray{covered}}}));
        openScreen();
        awaitTask(orders.loadDatas());
        auto* view = new WholeOrderView(orders.wholeOrderLogic(), orders.orderLogic(), nullptr);
        root->navigator()->replaceAll(view);
        return view;
    }

    QString barText() const {
        NotificationBar* bar = NotificationBar::of(root);
        return bar && bar->isShowing() ? bar->text() : QString();
    }

private slots:
    void receiversComeFromTheOrder_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("expected"); // name, phone, zip, address, memo of each line
        QTest::addRow("order keys reach every line")
            << R"({"ably": [{"order_no": "1", "receiver_name": "이수령", "receiver_phone": "010-0123-4567",
                             "zip_code": "04524", "address": "서울 중구", "delivery_memo": "문 앞",
                             "products": [{"product_order_no": "1-1"}, {"product_order_no": "1-2"}]}]})"
            << QStringList{"이수령|010-0123-4567|04524|서울 중구|문 앞",
                           "이수령|010-0123-4567|04524|서울 중구|문 앞"};
        QTest::addRow("absent keys are empty")
            << R"({"naver": [{"order_no": "2", "products": [{"product_order_no": "2-1"}]}]})"
            << QStringList{"||||"};
        QTest::addRow("no coercion: a number or null is empty")
            << R"({"naver": [{"order_no": "3", "zip_code": 4524, "receiver_phone": null,
                              "products": [{"product_order_no": "3-1", "receiver_name": "라인"}]}]})"
            << QStringList{"라인||||"};
    }

    void receiversComeFromTheOrder() {
        QFETCH(QString, answer);
        QFETCH(QStringList, expected);
        QStringList got;
        for (const OrderItem& item : order_json::flatten(QJsonDocument::fromJson(answer.toUtf8()).object()))
            got << QStringList{item.receiverName, item.receiverPhone, item.zipCode, item.address,
                               item.deliveryMemo}
                       .join('|');
        QCOMPARE(got, expected);
    }

    void completion_data() {
        QTest::addColumn<Response>("answer");
        QTest::addColumn<bool>("shipped");
        QTest::addColumn<QString>("bar");
        const auto refused = NotificationBar::Kind::error;
        QTest::addColumn<NotificationBar::Kind>("kind");
        QTest::addRow("200") << Response::json(200, QJsonObject{{"result", true}}, 150) << true
                             << "3건의 배송 처리 및 재고 삭제가 완료되었습니다."
                             << NotificationBar::Kind::success;
        QTest::addRow("409 with the service's reason")
            << Response::json(
                   409, QJsonObject{{"message", "재고가 부족합니다: 셔츠 / 블랙 (필요 2개, 재고 1개)"}}, 150)
            << false << "재고가 부족합니다: 셔츠 / 블랙 (필요 2개, 재고 1개)" << refused;
        QTest::addRow("409 without a reason")
            << Response::json(409, QJsonObject{}, 150) << false << "배송 처리에 실패했습니다." << refused;
        QTest::addRow("404 with a blank reason") << Response::json(404, QJsonObject{{"message", ""}}, 150)
                                                 << false << "배송 처리에 실패했습니다." << refused;
        QTest::addRow("201 with a reason")
            << Response::json(201, QJsonObject{{"message", "처리할 수 없습니다."}}, 150) << false
            << "처리할 수 없습니다." << refused;
        QTest::addRow("500") << Response::json(500, QJsonObject{{"message", "internal"}}, 150) << false
                             << "오류가 발생했습니다." << refused;
        Response down;
        down.hang = true; // marks the row: nothing listens, nothing was sent, nothing to read again
        QTest::addRow("service down") << down << false << "오류가 발생했습니다." << refused;
    }

    void completion() {
        QFETCH(Response, answer);
        QFETCH(bool, shipped);
        QFETCH(QString, bar);
        QFETCH(NotificationBar::Kind, kind);
        signIn();
        backend->on("POST", "/service/order/complete-delivery", answer);
        backend->on("GET", "/service/order",
                    Response::json(200, QJsonObject{{"result", true}, {"data", QJsonObject{}}}));
        backend->on("GET", "/service/stock", Response::json(200, QJsonObject{{"inventories", QJsonArray{}}}));
        openScreen();
        OrderLogic orders;
        QList<bool> overlay;
        connect(root->loading(), &Observable::changed, this,
                [&] { overlay << root->loading()->isLoading(); });
        if (answer.hang)
            backend->close();

        const bool result = awaitTask(orders.wholeOrderLogic()->completeDelivery(screen, ticked()));
        QCOMPARE(result, shipped);
        QCOMPARE(barText(), bar);
        QCOMPARE(NotificationBar::of(root)->kind(), kind);
        QVERIFY(!overlay.isEmpty() && overlay.first());
        QVERIFY(!root->loading()->isLoading());
        if (!answer.hang) {
            const QJsonValue sent = backend->requestsTo("/service/order/complete-delivery").first().json();
            QCOMPARE(sent, QJsonValue(QJsonObject{
                               {"items",
                                QJsonArray{QJsonObject{{"platform", "naver"}, {"productOrderNo", "A-1"}},
                                           QJsonObject{{"platform", "ably"}, {"productOrderNo", "B-1"}},
                                           QJsonObject{{"platform", "naver"}, {"productOrderNo", "A-2"}}}}}));
            // Accepted or not, the service answered: the orders and the stock are read again, the plain way
            // (no marketplace pull), so the desk shows what the service holds now.
            QCOMPARE(backend->requestsTo("/service/order").size(), 1);
            QCOMPARE(backend->requestsTo("/service/stock").size(), 1);
            QCOMPARE(backend->requestsTo("/service/order/reload").size(), 0);
        }
        closeScreen();
    }

    // The stock was taken meanwhile: the service refuses, and the desk, reading orders and stock again,
    // no longer shows the line as allocated nor keeps its tick.
    void refusedShippingLeavesTheDeskAsTheServiceHasIt() {
        signIn();
        OrderLogic orders;
        WholeOrderView* view = openDeskWithOneCoveredLine(orders);
        QTRY_VERIFY(view->isVisible());
        view->toggleLine("A-1");
        QVERIFY(view->allocated().contains("A-1"));
        QCOMPARE(view->selectedLines().size(), 1);

        backend->on("GET", "/service/stock", Response::json(200, QJsonObject{{"inventories", QJsonArray{}}}));
        backend->on(
            "POST", "/service/order/complete-delivery",
            Response::json(409,
                           QJsonObject{{"message", "재고가 부족합니다: 셔츠 / 블랙 (필요 1개, 재고 0개)"}}));
        QTest::mouseClick(view->completeButton(), Qt::LeftButton);
        QTRY_COMPARE(barText(), QStringLiteral("재고가 부족합니다: 셔츠 / 블랙 (필요 1개, 재고 0개)"));
        QTRY_VERIFY(!orders.wholeOrderLogic()->isCompletingDelivery());
        QTRY_VERIFY(!view->allocated().contains("A-1"));
        QVERIFY(view->selectedLines().isEmpty());
        QVERIFY(!view->completeButton()->isEnabled());
        closeScreen();
    }

    void completionWithNothingSelectedSendsNothing() {
        signIn();
        openScreen();
        OrderLogic orders;
        QVERIFY(!awaitTask(orders.wholeOrderLogic()->completeDelivery(screen, {})));
        QVERIFY(backend->requestsTo("/service/order/complete-delivery").isEmpty());
        QCOMPARE(barText(), QString());
        closeScreen();
    }

    void completionOutlivesItsScreenAndItsModel_data() {
        QTest::addColumn<bool>("modelGoes");
        QTest::addRow("screen closed") << false;
        QTest::addRow("signed out: the models go too") << true;
    }

    void completionOutlivesItsScreenAndItsModel() {
        QFETCH(bool, modelGoes);
        signIn();
        backend->on("POST", "/service/order/complete-delivery",
                    Response::json(200, QJsonObject{{"result", true}}, 300));
        backend->on("GET", "/service/order",
                    Response::json(200, QJsonObject{{"result", true}, {"data", QJsonObject{}}}));
        backend->on("GET", "/service/stock", Response::json(200, QJsonObject{{"inventories", QJsonArray{}}}));
        openScreen();
        QPointer<OrderLogic> orders = new OrderLogic();
        QCoro::Task<bool> task = orders->wholeOrderLogic()->completeDelivery(screen, ticked());
        delete screen;
        if (modelGoes)
            delete orders;
        QVERIFY(awaitTask(std::move(task))); // the service took them either way
        QCOMPARE(barText(), QString());
        QVERIFY(!root->loading()->isLoading());
        QCOMPARE(backend->requestsTo("/service/order").size(), modelGoes ? 0 : 1);
        delete orders;
        closeScreen();
    }

    void fileName() {
        QCOMPARE(delivery_export::suggestedFileName(QDateTime(QDate(2026, 3, 7), QTime(9, 5, 59))),
                 QStringLiteral("배송정보_20260307_0905.xlsx"));
    }

    void exportWritesOneRowPerLineInSummaryOrder() {
        // No Desktop: the dialog opens in Documents.
        const test_app::FakeHome home({QStringLiteral("Documents")});
        SavePrompt prompt;
        prompt.path = home.path(QStringLiteral("Documents/배송.xlsx"));
        openScreen();
        OrderLogic orders;
        QList<OrderItem> lines = ticked();
        lines[0] = line({{"order_no", "A"},
                         {"order_date", "2026-03-07T09:05:00"},
                         {"buyer_name", "김구매"},
                         {"receiver_name", "이수령"},
                         {"receiver_phone", "010-0123-4567"},
                         {"zip_code", "04524"},
                         {"address", "서울특별시 중구 세종대로 110"},
                         {"delivery_memo", "=1+1"},
                         {"product_order_no", "A-1"},
                         {"represent_product_name", "린넨 셔츠"},
                         {"option_config", "블랙 / M"},
                         {"quantity", 3},
                         {"remain_quantity", 2}});
        lines[1] =
            line({{"order_no", "B"}, {"buyer_name", "박구매"}, {"product_order_no", "B-1"}, {"quantity", 1}},
                 QStringLiteral("ably"));
        awaitTask(orders.wholeOrderLogic()->exportToExcel(screen, lines));

        QCOMPARE(prompt.asked, 1);
        QVERIFY2(QRegularExpression(QStringLiteral("^배송정보_\\d{8}_\\d{4}\\.xlsx$"))
                     .match(QFileInfo(prompt.suggested).fileName())
                     .hasMatch(),
                 qPrintable(prompt.suggested));
        QVERIFY(QFileInfo(prompt.suggested).absoluteDir() == QDir(home.path(QStringLiteral("Documents"))));
        QCOMPARE(barText(), QStringLiteral("3건의 배송정보를 문서 폴더에 엑셀로 저장했습니다."));
        QCOMPARE(NotificationBar::of(root)->kind(), NotificationBar::Kind::success);

        QFile file(prompt.path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const rb::Book book = rb::read(bytes);
        QCOMPARE(book.sheetNames, QStringList{QStringLiteral("배송정보")});
        const rb::Sheet& sheet = book.sheets.first();
        QStringList header;
        for (int c = 0; c < 12; ++c) {
            header << cellText(sheet, c, 1);
            QVERIFY(book.style(sheet.cells.value(QString(QChar(u'A' + c)) + QStringLiteral("1"))).bold);
        }
        QCOMPARE(header, delivery_export::header());
        QCOMPARE(header,
                 (QStringList{"주문번호", "상품주문번호", "플랫폼", "주문일시", "수취인명", "수취인 연락처",
                              "우편번호", "배송지 주소", "배송 메모", "상품명", "옵션", "수량"}));
        QCOMPARE(sheet.pane, QStringLiteral("A2"));
        QCOMPARE(sheet.lastRow, 4);
        // Summary order: order A's two lines together (as ticked), then B.
        QCOMPARE(cellText(sheet, 1, 2), QStringLiteral("A-1"));
        QCOMPARE(cellText(sheet, 1, 3), QStringLiteral("A-2"));
        QCOMPARE(cellText(sheet, 1, 4), QStringLiteral("B-1"));
        QStringList first;
        for (int c = 0; c < 12; ++c)
            first << cellText(sheet, c, 2);
        QCOMPARE(first, (QStringList{"A", "A-1", "네이버", "2026년 03월 07일 09:05", "이수령",
                                     "010-0123-4567", "04524", "서울특별시 중구 세종대로 110", "=1+1",
                                     "린넨 셔츠", "블랙 / M", "2"}));
        // Every cell but the quantity is text: leading zeros stay, "=1+1" is no formula. The quantity is a
        // number the sheet can sum.
        for (auto it = sheet.cells.cbegin(); it != sheet.cells.cend(); ++it) {
            if (it.key().startsWith(u'L') && it.key() != QLatin1String("L1"))
                QVERIFY2(it.value().isNumber(), qPrintable(it.key()));
            else if (!it.value().text.isEmpty())
                QVERIFY2(it.value().type == QLatin1String("s"), qPrintable(it.key()));
        }
        QCOMPARE(cellText(sheet, 11, 3), QStringLiteral("1"));
        QCOMPARE(cellText(sheet, 11, 4), QStringLiteral("1"));
        QVERIFY(!rb::entry(bytes, QStringLiteral("xl/worksheets/sheet1.xml")).contains("<f>"));
        // A marketplace without a receiver ships to the buyer.
        QCOMPARE(cellText(sheet, 2, 4), QStringLiteral("에이블리"));
        QCOMPARE(cellText(sheet, 4, 4), QStringLiteral("박구매"));
        QCOMPARE(cellText(sheet, 6, 4), QString());
        closeScreen();
    }

    void exportCancelledOrFailing_data() {
        QTest::addColumn<QString>("where"); // "" cancels the dialog
        QTest::addColumn<QString>("bar");
        QTest::addRow("cancelled") << QString() << QString();
        QTest::addRow("folder missing")
            << QStringLiteral("missing/배송.xlsx") << QStringLiteral("엑셀 파일 저장에 실패했습니다.");
        QTest::addRow("a folder in the way")
            << QStringLiteral(".") << QStringLiteral("엑셀 파일 저장에 실패했습니다.");
    }

    void exportCancelledOrFailing() {
        QFETCH(QString, where);
        QFETCH(QString, bar);
        QTemporaryDir dir;
        SavePrompt prompt;
        prompt.path = where.isEmpty() ? QString() : dir.filePath(where);
        openScreen();
        OrderLogic orders;
        if (!bar.isEmpty())
            QTest::ignoreMessage(QtDebugMsg,
                                 QRegularExpression(QStringLiteral("^배송정보 엑셀 저장 실패: ")));
        awaitTask(orders.wholeOrderLogic()->exportToExcel(screen, ticked()));
        QCOMPARE(prompt.asked, 1);
        QCOMPARE(barText(), bar);
        if (!bar.isEmpty())
            QCOMPARE(NotificationBar::of(root)->kind(), NotificationBar::Kind::error);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
        // Nothing selected: not even the dialog.
        awaitTask(orders.wholeOrderLogic()->exportToExcel(screen, {}));
        QCOMPARE(prompt.asked, 1);
        closeScreen();
    }

    // The layout is picked beside the export button, used for the file and kept for the next desk.
    void layoutChoiceBesideTheButton() {
        QSettings().remove(QStringLiteral("delivery"));
        signIn();
        backend->on("GET", "/service/sender",
                    Response::json(200,
                                   QJsonObject{{"result", true},
                                               {"data", QJsonObject{{"shopName", "조르브 상점"},
                                                                    {"phone", "02-123-4567"},
                                                                    {"zipCode", "06236"},
                                                                    {"address", "서울 강남구"}}}},
                                   150));
        const test_app::FakeHome home({QStringLiteral("Documents")});
        SavePrompt prompt;
        prompt.path = home.path(QStringLiteral("Documents/택배.xlsx"));
        OrderLogic orders;
        WholeOrderView* view = openDeskWithOneCoveredLine(orders);
        QTRY_VERIFY(view->isVisible());
        QComboBox* box = view->exportProfileBox();
        QStringList labels;
        for (int i = 0; i < box->count(); ++i)
            labels << box->itemText(i);
        QCOMPARE(labels, (QStringList{"기본", "우체국 다량접수", "CJ대한통운"}));
        QCOMPARE(view->exportProfile(), QStringLiteral("basic"));

        box->setCurrentIndex(2);
        QCOMPARE(QSettings().value(QStringLiteral("delivery/profile")).toString(), QStringLiteral("cj"));
        view->toggleLine("A-1");
        QTest::mouseClick(view->exportButton(), Qt::LeftButton);
        // Off until the sender read, the dialog and the write are over; a second press does nothing.
        QVERIFY(!view->exportButton()->isEnabled());
        view->exportSelected();
        QTRY_COMPARE(barText(), QStringLiteral("1건의 배송정보를 문서 폴더에 엑셀로 저장했습니다."));
        QTRY_VERIFY(view->exportButton()->isEnabled());
        QCOMPARE(prompt.asked, 1);
        QCOMPARE(backend->requestsTo("/service/sender").size(), 1);
        QVERIFY2(QFileInfo(prompt.suggested).fileName().startsWith(QStringLiteral("배송정보_CJ대한통운_")),
                 qPrintable(prompt.suggested));
        const rb::Sheet sheet = delivery_files::writtenSheet(prompt.path);
        QCOMPARE(cellText(sheet, 0, 1), QStringLiteral("받는분성명"));
        QCOMPARE(cellText(sheet, 8, 2), QStringLiteral("A,A-1"));

        // The next desk (the next start) opens on the same layout.
        WholeOrderView again(orders.wholeOrderLogic(), orders.orderLogic(), nullptr);
        QCOMPARE(again.exportProfile(), QStringLiteral("cj"));
        QSettings().remove(QStringLiteral("delivery"));
        closeScreen();
    }
};

QTEST_MAIN(TstDelivery)
#include "tst_delivery.moc"
