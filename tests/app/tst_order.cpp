#include "await_task.h"
#include "backend_test.h"
#include "core/global/auth_service.h"
#include "core/model/order_model.h"
#include "fake_backend.h"
#include "features/order/order_logic.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

using Response = FakeBackend::Response;

namespace {
QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

QString claimText(const OrderItem& item)
{
    return item.claimStatus ? *item.claimStatus : QStringLiteral("<none>");
}
} // namespace

class TstOrder : public BackendTest {
    Q_OBJECT

    void signIn()
    {
        backend->on("POST", "/auth/login", Response::json(200, QJsonObject{{"token", "tok.en.value"}}));
        awaitTask(AuthService::instance().login(QStringLiteral("seller1"), QStringLiteral("secret1")));
    }

private slots:
    void statusAndClaim_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("claim");
        QTest::addRow("absent status is paid") << "{}" << "PAYED" << "<none>";
        QTest::addRow("결제완료") << R"({"product_order_status":"결제완료"})" << "PAYED" << "<none>";
        QTest::addRow("결제 완료 with a space") << R"({"product_order_status":"결제 완료"})" << "PAYED" << "<none>";
        QTest::addRow("other text kept") << R"({"product_order_status":"배송중"})" << "배송중" << "<none>";
        QTest::addRow("cancellation in the status")
            << R"({"product_order_status":"취소 요청"})" << "PAYED" << "CANCEL_REQUEST";
        QTest::addRow("claim 취소") << R"({"claim_status":"취소"})" << "PAYED" << "CANCEL_REQUEST";
        QTest::addRow("backend claim passes")
            << R"({"product_order_status":"DELIVERED","claim_status":"CANCEL_REQUEST"})" << "DELIVERED"
            << "CANCEL_REQUEST";
        QTest::addRow("blank claim is none") << R"({"claim_status":"   "})" << "PAYED" << "<none>";
        QTest::addRow("exchange in the status wins over the claim text")
            << R"({"product_order_status":"교환 요청","claim_status":"반품"})" << "교환 요청" << "EXCHANGE_REQUEST";
        QTest::addRow("claim 취소 wins over exchange in the status")
            << R"({"product_order_status":"교환 요청","claim_status":"취소"})" << "교환 요청" << "CANCEL_REQUEST";
        QTest::addRow("return in the status") << R"({"product_order_status":"반품 완료"})" << "반품 완료"
                                              << "RETURN_REQUEST";
        QTest::addRow("numeric status taken as text") << R"({"product_order_status":3})" << "3" << "<none>";
    }

    void statusAndClaim()
    {
        QFETCH(QString, line);
        QFETCH(QString, status);
        QFETCH(QString, claim);
        const OrderItem item = OrderItem::fromJson(parse(line.toUtf8().constData()), QStringLiteral("naver"));
        QCOMPARE(item.productOrderStatus, status);
        QCOMPARE(claimText(item), claim);
    }

    void flattening()
    {
        const QJsonObject data = parse(R"({
            "zigzag": [{"order_no": "Z1", "buyer_name": "김민지", "product_name": "주문 이름",
                        "products": [{"product_order_no": "Z1-1", "product_name": "라인 이름", "quantity": 2,
                                      "remain_quantity": 1, "option_id": 41, "option_config": "블랙 / M"},
                                     {"product_order_no": "Z1-2", "represent_product_name": "대표"}]}],
            "naver": [{"order_no": "N1", "products": [{"product_order_no": "N1-1", "image_url": null,
                                                      "represent_image_url": "x", "quantity": 2.5}]},
                      {"order_no": "N2"},
                      {"order_no": "N3", "products": "none"}],
            "coupang": [{"order_no": "C1", "products": [{"product_order_no": "C1-1"}]}],
            "ably": "not a list",
            "abc": [{"order_no": "A1", "products": [{"product_order_no": "A1-1"}]}]
        })");
        const QList<OrderItem> items = order_json::flatten(data);
        QStringList seen;
        for (const OrderItem& i : items)
            seen << i.platform + QLatin1Char(':') + i.productOrderNo;
        // Known marketplaces first in their fixed order, the rest alphabetically.
        QCOMPARE(seen, (QStringList{"naver:N1-1", "zigzag:Z1-1", "zigzag:Z1-2", "abc:A1-1", "coupang:C1-1"}));
        const OrderItem& naver = items.at(0);
        QVERIFY(!naver.representImageUrl); // "image_url": null replaces it with none
        QCOMPARE(naver.quantity, 0);       // not a whole number
        const OrderItem& z1 = items.at(1);
        QCOMPARE(z1.orderNo, QStringLiteral("Z1"));
        QCOMPARE(z1.buyerName, QStringLiteral("김민지"));
        QCOMPARE(*z1.representProductName, QStringLiteral("라인 이름")); // the line's name wins
        QCOMPARE(z1.quantity, 2);
        QCOMPARE(z1.remainQuantity, 1);
        QCOMPARE(z1.optionId, QStringLiteral("41"));
        QCOMPARE(z1.optionConfig.toString(), QStringLiteral("블랙 / M"));
        const OrderItem& z2 = items.at(2);
        QCOMPARE(*z2.representProductName, QStringLiteral("주문 이름")); // the order's "product_name" is copied
        QCOMPARE(z2.quantity, 0);
        QCOMPARE(z2.remainQuantity, 0);
        QVERIFY(z2.optionConfig.isUndefined());
        QCOMPARE(z2.receiverName, QString());
    }

    void loading_data()
    {
        QTest::addColumn<Response>("answer");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("logged");
        const QJsonObject good{{"result", true},
                               {"data", QJsonObject{{"naver", QJsonArray{QJsonObject{
                                                                  {"order_no", "1"},
                                                                  {"products", QJsonArray{QJsonObject{{"product_order_no", "1-1"}},
                                                                                          QJsonObject{{"product_order_no", "1-2"}}}}}}}}}};
        QTest::addRow("good answer") << Response::json(200, good) << 2 << false;
        QTest::addRow("empty data") << Response::json(200, QJsonObject{{"result", true}, {"data", QJsonObject{}}}) << 0
                                    << false;
        QTest::addRow("result false") << Response::json(200, QJsonObject{{"result", false}, {"data", good["data"]}}) << 0
                                      << false;
        QTest::addRow("500") << Response::json(500, QJsonObject{{"message", "boom"}}) << 0 << true;
        Response down;
        down.hang = true; // marks the row: the service is not there at all
        QTest::addRow("service down") << down << 0 << true;
    }

    void loading()
    {
        QFETCH(Response, answer);
        QFETCH(int, lines);
        QFETCH(bool, logged);
        signIn();
        backend->on("GET", "/service/order", answer);
        backend->on("GET", "/service/stock", Response::json(200, QJsonObject{{"inventories", QJsonArray{}}}));
        OrderLogic logic;
        if (logged)
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error fetching order data: ")));
        QSignalSpy changed(&logic, &Observable::changed);
        if (answer.hang) {
            backend->close();
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^재고 불러오기 에러: ")));
        }
        awaitTask(logic.loadDatas());
        QCOMPARE(logic.allOrders().size(), lines);
        QCOMPARE(logic.data().isEmpty(), lines == 0);
        QCOMPARE(changed.count(), 1);
    }
};

QTEST_MAIN(TstOrder)
#include "tst_order.moc"
