#include "await_task.h"
#include "backend_test.h"
#include "core/global/auth_service.h"
#include "core/model/json_error.h"
#include "core/model/order_model.h"
#include "core/model/stock_model.h"
#include "delivery_files.h"
#include "domain_test.h"
#include "fake_backend.h"
#include "features/order/delivery_export.h"
#include "features/order/dispatch_logic.h"
#include "features/order/order_logic.h"
#include "features/order/packing_desk.h"
#include "features/order/product_order_logic.h"
#include "features/order/stock_history.h"
#include "features/order/whole_order_logic.h"
#include "log_capture.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using Response = FakeBackend::Response;

namespace {
QJsonObject parse(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

QString claimText(const OrderItem& item) {
    return item.claimStatus ? *item.claimStatus : QStringLiteral("<none>");
}

// Four ticked lines of two orders: the 16-digit order's first and third lines go to one receiver (one
// parcel), its last to another address (a second parcel, kept beside the first although B was ticked
// between); order B has no receiver and a product name over 50 characters.
QList<OrderItem> bookingLines() {
    const QJsonObject receiver{{"order_no", "2026120112345678"},
                               {"receiver_name", "이수령"},
                               {"receiver_phone", "010-0123-4567"},
                               {"zip_code", "04524"},
                               {"address", "서울특별시 중구 세종대로 110"},
                               {"delivery_memo", "=1+1"}};
    auto with = [](QJsonObject fields, const QJsonObject& more) {
        for (auto it = more.begin(); it != more.end(); ++it)
            fields.insert(it.key(), it.value());
        return fields;
    };
    const QString naver = QStringLiteral("naver");
    return {OrderItem::fromJson(with(receiver, {{"product_order_no", "2026120198765431"},
                                                {"represent_product_name", "린넨 셔츠"},
                                                {"option_config", "블랙 / M"},
                                                {"quantity", 3},
                                                {"remain_quantity", 2}}),
                                naver),
            OrderItem::fromJson({{"order_no", "B"},
                                 {"buyer_name", "박구매"},
                                 {"product_order_no", "B-1"},
                                 {"represent_product_name", QStringLiteral("린넨셔츠").repeated(15)},
                                 {"quantity", 1}},
                                QStringLiteral("ably")),
            OrderItem::fromJson(with(receiver, {{"product_order_no", "2026120198765432"},
                                                {"represent_product_name", "와이드 팬츠"},
                                                {"option_config", "베이지"},
                                                {"quantity", 1},
                                                {"remain_quantity", 1}}),
                                naver),
            OrderItem::fromJson(with(receiver, {{"product_order_no", "2026120198765433"},
                                                {"represent_product_name", "와이드 팬츠"},
                                                {"option_config", "블랙"},
                                                {"address", "부산광역시 해운대구 우동 1"},
                                                {"quantity", 1}}),
                                naver)};
}

const QJsonObject kSender{{"shopName", "조르브 상점"},
                          {"phone", "02-123-4567"},
                          {"zipCode", "06236"},
                          {"address", "서울특별시 강남구 테헤란로 1"}};

// One export through the desk's model: the save dialog answered with a file in a fresh folder, the
// window's messages recorded.
struct BookingRun {
    QTemporaryDir dir;
    delivery_files::SavePrompt prompt;
    domain_test::RecordedFeedback window;
    QObject screen;
    OrderLogic orders;
    BookingRun() { prompt.path = dir.filePath(QStringLiteral("booking.xlsx")); }
    QCoro::Task<> start(const QString& profile) {
        return orders.wholeOrderLogic()->exportToExcel(&screen, bookingLines(), profile);
    }
};

// Every row of the first sheet below the header, its cells joined with '|'.
QStringList bodyRows(const xlsx_read_back::Sheet& sheet, int columns) {
    QStringList out;
    for (int r = 2; r <= sheet.lastRow; ++r) {
        QStringList cells;
        for (int c = 0; c < columns; ++c)
            cells << delivery_files::cellText(sheet, c, r);
        out << cells.join(u'|');
    }
    return out;
}
} // namespace

class TstOrder : public BackendTest {
    Q_OBJECT

    void signIn() {
        backend->on("POST", "/auth/login", Response::json(200, QJsonObject{{"token", "tok.en.value"}}));
        awaitTask(AuthService::instance().login(QStringLiteral("seller1"), QStringLiteral("secret1")));
    }

private slots:
    void statusAndClaim_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("claim");
        QTest::addRow("absent status is paid") << "{}" << "PAYED" << "<none>";
        QTest::addRow("결제완료") << R"({"product_order_status":"결제완료"})" << "PAYED" << "<none>";
        QTest::addRow("결제 완료 with a space")
            << R"({"product_order_status":"결제 완료"})" << "PAYED" << "<none>";
        QTest::addRow("other text kept") << R"({"product_order_status":"배송중"})" << "배송중" << "<none>";
        QTest::addRow("cancellation in the status")
            << R"({"product_order_status":"취소 요청"})" << "PAYED" << "CANCEL_REQUEST";
        QTest::addRow("claim 취소") << R"({"claim_status":"취소"})" << "PAYED" << "CANCEL_REQUEST";
        QTest::addRow("backend claim passes")
            << R"({"product_order_status":"DELIVERED","claim_status":"CANCEL_REQUEST"})" << "DELIVERED"
            << "CANCEL_REQUEST";
        QTest::addRow("blank claim is none") << R"({"claim_status":"   "})" << "PAYED" << "<none>";
        QTest::addRow("exchange in the status wins over the claim text")
            << R"({"product_order_status":"교환 요청","claim_status":"반품"})" << "교환 요청"
            << "EXCHANGE_REQUEST";
        QTest::addRow("claim 취소 wins over exchange in the status")
            << R"({"product_order_status":"교환 요청","claim_status":"취소"})" << "교환 요청"
            << "CANCEL_REQUEST";
        QTest::addRow("return in the status") << R"({"product_order_status":"반품 완료"})" << "반품 완료"
                                              << "RETURN_REQUEST";
        QTest::addRow("numeric status taken as text") << R"({"product_order_status":3})" << "3" << "<none>";
    }

    void statusAndClaim() {
        QFETCH(QString, line);
        QFETCH(QString, status);
        QFETCH(QString, claim);
        const OrderItem item = OrderItem::fromJson(parse(line.toUtf8().constData()), QStringLiteral("naver"));
        QCOMPARE(item.productOrderStatus, status);
        QCOMPARE(claimText(item), claim);
    }

    void orderTime_data() {
        QTest::addColumn<QString>("date");
        QTest::addColumn<qint64>("ms"); // -2: no time
        const auto utc = [](int y, int mo, int d, int h, int mi, int s, int ms) {
            return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC).toMSecsSinceEpoch();
        };
        QTest::addRow("service form") << "2026-03-01T15:04:05.678Z" << utc(2026, 3, 1, 15, 4, 5, 678);
        QTest::addRow("leap day, last millisecond")
            << "2028-02-29T23:59:59.999Z" << utc(2028, 2, 29, 23, 59, 59, 999);
        QTest::addRow("before 1970") << "1969-12-31T23:59:59.999Z" << qint64(-1);
        QTest::addRow("no such day") << "2026-02-30T00:00:00.000Z" << qint64(-2);
        QTest::addRow("minute 60") << "2026-03-01T10:60:00.000Z" << qint64(-2);
        QTest::addRow("letter among the digits") << "2026-03-01T1x:00:00.000Z" << qint64(-2);
        QTest::addRow("with an offset") << "2026-03-02T00:00:00+09:00" << utc(2026, 3, 1, 15, 0, 0, 0);
        QTest::addRow("offset and milliseconds")
            << "2026-03-02T00:00:00.250+09:00" << utc(2026, 3, 1, 15, 0, 0, 250);
        QTest::addRow("garbage") << "yesterday" << qint64(-2);
    }

    // The orders screen sorts and the sales figures bucket by this time.
    void orderTime() {
        QFETCH(QString, date);
        QFETCH(qint64, ms);
        const QJsonObject data{
            {"naver",
             QJsonArray{QJsonObject{{"order_date", date},
                                    {"products", QJsonArray{QJsonObject{{"product_order_no", "1"}}}}}}}};
        const QList<OrderItem> items = order_json::flatten(data);
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().orderTimeMs.value_or(-2), ms);
        QCOMPARE(OrderItem::fromJson(QJsonObject{{"order_date", date}}, "naver").orderTimeMs.value_or(-2),
                 ms);
    }

    void flattening() {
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
        QCOMPARE(*z2.representProductName,
                 QStringLiteral("주문 이름")); // the order's "product_name" is copied
        QCOMPARE(z2.quantity, 0);
        QCOMPARE(z2.remainQuantity, 0);
        QVERIFY(z2.optionConfig.isUndefined());
        QCOMPARE(z2.receiverName, QString());
    }

    // Counts the service only ever sends as whole numbers from 0: anything else reads as 0 with a
    // diagnostic line, on order lines and stock rows alike, so "주문 처리 (-2)" or "-2개 - 0개 - 0개" never
    // shows.
    void countsOutOfRange_data() {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<qint64>("line");   // as an order line's quantity and remain_quantity
        QTest::addColumn<qint64>("stock");  // as a stock row's quantity (-1: the whole answer is refused)
        QTest::addColumn<QString>("shown"); // the value in the diagnostic line; "" for none
        QTest::addColumn<bool>("stockReported");
        const QJsonValue absent(QJsonValue::Undefined);
        QTest::addRow("absent") << absent << qint64(0) << qint64(0) << "" << false;
        QTest::addRow("null") << QJsonValue() << qint64(0) << qint64(0) << "" << false;
        QTest::addRow("zero") << QJsonValue(0) << qint64(0) << qint64(0) << "" << false;
        QTest::addRow("three") << QJsonValue(3) << qint64(3) << qint64(3) << "" << false;
        QTest::addRow("a billion") << QJsonValue(1e9) << qint64(1000000000) << qint64(1000000000) << ""
                                   << false;
        QTest::addRow("minus one") << QJsonValue(-1) << qint64(0) << qint64(0) << "-1" << true;
        QTest::addRow("a fraction (stock truncates)")
            << QJsonValue(1.5) << qint64(0) << qint64(1) << "1.5" << false;
        QTest::addRow("minus a fraction") << QJsonValue(-0.5) << qint64(0) << qint64(0) << "-0.5" << true;
        QTest::addRow("past any count")
            << QJsonValue(1e13) << qint64(0) << qint64(0) << "10000000000000" << true;
        QTest::addRow("past qint64") << QJsonValue(1e300) << qint64(0) << qint64(0)
                                     << "1.0000000000000001e+300" << true;
        QTest::addRow("text") << QJsonValue("3") << qint64(0) << qint64(-1) << "\"3\"" << false;
        QTest::addRow("a boolean") << QJsonValue(true) << qint64(0) << qint64(-1) << "true" << false;
        QTest::addRow("a list") << QJsonValue(QJsonArray{1}) << qint64(0) << qint64(-1) << "a list" << false;
    }

    void countsOutOfRange() {
        QFETCH(QJsonValue, value);
        QFETCH(qint64, line);
        QFETCH(qint64, stock);
        QFETCH(QString, shown);
        QFETCH(bool, stockReported);
        auto with = [&value](QJsonObject o, const char* key) {
            if (!value.isUndefined())
                o.insert(QLatin1String(key), value);
            return o;
        };
        QStringList expected;
        if (!shown.isEmpty())
            for (const char* key : {"quantity", "remain_quantity"})
                expected << QStringLiteral("Order line: \"%1\" holds %2, read as 0")
                                .arg(QLatin1String(key), shown);
        {
            LogCapture capture;
            const QJsonObject json =
                with(with(QJsonObject{{"product_order_no", "1"}}, "quantity"), "remain_quantity");
            const OrderItem item = OrderItem::fromJson(json, QStringLiteral("naver"));
            QCOMPARE(item.quantity, line);
            QCOMPARE(item.remainQuantity, line);
            QCOMPARE(LogCapture::lines(), expected);
        }
        LogCapture capture;
        try {
            QCOMPARE(StockItem::fromJson(with(QJsonObject{{"option_id", 7}}, "quantity")).quantity, stock);
        } catch (const JsonError&) {
            QCOMPARE(stock, qint64(-1));
        }
        QCOMPARE(LogCapture::lines(),
                 stockReported
                     ? QStringList{QStringLiteral("Stock row: \"quantity\" holds %1, read as 0").arg(shown)}
                     : QStringList{});
    }

    // A large answer is read in two halves on two threads; the lines must come back whole and in order.
    void flatteningInTwoHalves() {
        struct Line {
            QString platform, orderNo, productOrderNo, name;
            qint64 quantity;
        };
        QJsonObject data;
        QHash<QString, QList<Line>> byMarket;
        for (const char* market : {"zigzag", "naver", "etc"}) {
            QJsonArray orders;
            for (int o = 0; o < 1500; ++o) {
                const QString orderNo = QStringLiteral("%1-%2").arg(market).arg(o);
                const QString name = QStringLiteral("상품 %1").arg(o);
                QJsonArray products;
                for (int l = 0; l <= o % 3; ++l) {
                    const QString no = QStringLiteral("%1-%2-%3").arg(market).arg(o).arg(l);
                    products.append(QJsonObject{{"product_order_no", no}, {"quantity", l + 1}});
                    byMarket[QLatin1String(market)].append({QLatin1String(market), orderNo, no, name, l + 1});
                }
                orders.append(
                    QJsonObject{{"order_no", orderNo}, {"product_name", name}, {"products", products}});
            }
            data.insert(QLatin1String(market), orders);
        }
        // Known marketplaces first, the rest after them.
        const QList<Line> expected =
            byMarket.value("naver") + byMarket.value("zigzag") + byMarket.value("etc");
        const QList<OrderItem> two = order_json::flatten(data);
        QCOMPARE(two.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QCOMPARE(two.at(i).productOrderNo, expected.at(i).productOrderNo);
            QCOMPARE(two.at(i).platform, expected.at(i).platform);
            QCOMPARE(two.at(i).orderNo, expected.at(i).orderNo);
            QCOMPARE(*two.at(i).representProductName, expected.at(i).name);
            QCOMPARE(two.at(i).quantity, expected.at(i).quantity);
        }
        QCOMPARE(two.first().productOrderNo, QStringLiteral("naver-0-0"));
        QCOMPARE(two.last().productOrderNo, QStringLiteral("etc-1499-2"));
    }

    // Lines as "name|optionId|option|remain|status|claim|platform"; "-" for an absent name, option or claim.
    static QList<OrderItem> lines(const QStringList& specs) {
        QList<OrderItem> out;
        int n = 0;
        for (const QString& spec : specs) {
            const QStringList f = spec.split(QLatin1Char('|'));
            QJsonObject line{{"product_order_no", QString::number(++n)},
                             {"option_id", f[1]},
                             {"remain_quantity", f[3].toInt()},
                             {"quantity", f[3].toInt()},
                             {"product_order_status", f[4]}};
            if (f[0] != "-")
                line.insert("represent_product_name", f[0]);
            if (f[2] != "-")
                line.insert("option_config", f[2]);
            if (f[5] != "-")
                line.insert("claim_status", f[5]);
            out << OrderItem::fromJson(line, f.value(6, "naver"));
        }
        return out;
    }

    static QString describe(const AggregatedOrders& list) {
        QStringList groups;
        for (const auto& [name, options] : list) {
            QStringList parts;
            for (const StockItem& o : options)
                parts << (o.optionId < 0 ? QStringLiteral("tmp") : QString::number(o.optionId)) +
                             QLatin1Char(':') + o.optionConfig + QLatin1Char('=') +
                             QString::number(o.quantity);
            groups << name + QStringLiteral("[") + parts.join(QLatin1Char(',')) + QLatin1Char(']');
        }
        return groups.join(QLatin1Char(' '));
    }

    void aggregation_data() {
        QTest::addColumn<QStringList>("specs");
        QTest::addColumn<QString>("expected");
        QTest::addRow("same product and option add remaining quantities")
            << QStringList{"니트|7|블랙|2|PAYED|-", "니트|7|블랙|3|PAYED|-"} << "니트[7:블랙=5]";
        QTest::addRow("first line fixes the option text; names in first order")
            << QStringList{"코트|9|네이비|1|PAYED|-", "니트|7|블랙|1|PAYED|-", "코트|9|다른 글|1|PAYED|-"}
            << "코트[9:네이비=2] 니트[7:블랙=1]";
        QTest::addRow("one option id under two names")
            << QStringList{"니트|7|블랙|1|PAYED|-", "니트 v2|7|블랙|2|PAYED|-"}
            << "니트[7:블랙=1] 니트 v2[7:블랙=2]";
        QTest::addRow("unusable ids share a temporary id by name and option")
            << QStringList{"니트|0|블랙|1|PAYED|-", "니트||블랙|2|PAYED|-", "니트|abc|화이트|1|PAYED|-"}
            << "니트[tmp:블랙=3,tmp:화이트=1]";
        QTest::addRow("no name, no option")
            << QStringList{"-| 12 |-|1|PAYED|-"} << "이름 없는 상품[12:단일 상품=1]";
        QTest::addRow("zero remaining still makes its entry")
            << QStringList{"니트|7|블랙|0|PAYED|-"} << "니트[7:블랙=0]";
        QTest::addRow("claims and other statuses stay out of the paid list")
            << QStringList{"니트|7|블랙|1|PAYED|CANCEL_REQUEST", "니트|8|화이트|1|PAYED|  ",
                           "코트|9|-|1|DELIVERED|-"}
            << "니트[8:화이트=1]";
    }

    void aggregation() {
        QFETCH(QStringList, specs);
        QFETCH(QString, expected);
        ProductOrderLogic logic(nullptr);
        QList<OrderItem> paid;
        for (const OrderItem& line : lines(specs))
            if (ProductOrderLogic::isPaidWithoutClaim(line))
                paid << line;
        if (expected.contains(QStringLiteral("tmp")))
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^⚠️ \\[_aggregateOrders\\]")));
        QCOMPARE(describe(logic._aggregateOrders(paid)), expected);
    }

    void needsRankAndWholesaleItems() {
        ProductOrderLogic logic(nullptr);
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^⚠️")));
        // Fed through a real OrderLogic would need a backend; the aggregation over lines is what counts here.
        const AggregatedOrders paid =
            logic._aggregateOrders(lines({"코트|9|네이비|2|PAYED|-", "니트|7|블랙|5|PAYED|-",
                                          "니트|8|화이트|1|PAYED|-", "셔츠|0|-|4|PAYED|-"}));
        const StockItem black = paid[1].second[0];
        QCOMPARE(logic.need(black), 5);
        logic.setStock({StockItem{7, "니트", "블랙", 3, std::nullopt},
                        StockItem{9, "코트", "네이비", 5, std::nullopt},
                        StockItem{7, "니트", "블랙", 1, std::nullopt}},
                       {StockItem{7, "니트", "블랙", 1, std::nullopt}});
        QCOMPARE(logic.need(black), 1);              // first inventory match (3) and the backorder (1)
        QCOMPARE(logic.need(paid[0].second[0]), -3); // covered: nothing to buy
        QCOMPARE(logic.getRank(paid[0].second), 1);
        QCOMPARE(logic.getRank(paid[1].second), 0);
    }

    void wholesaleItemsAndClaimBreakdownOverLoadedOrders() {
        signIn();
        const QJsonObject data = parse(R"({
            "naver": [{"order_no": "N1", "products": [
                {"product_order_no": "N1-1", "product_name": "니트", "option_id": 7, "option_config": "블랙", "remain_quantity": 5},
                {"product_order_no": "N1-2", "product_name": "니트", "option_id": 8, "option_config": "화이트", "remain_quantity": 1},
                {"product_order_no": "N1-3", "product_name": "니트", "option_id": 7, "option_config": "블랙", "remain_quantity": 2,
                 "claim_status": "RETURN_REQUEST"}]}],
            "zigzag": [{"order_no": "Z1", "products": [
                {"product_order_no": "Z1-1", "product_name": "니트", "option_id": "7", "option_config": "블랙", "remain_quantity": 1,
                 "product_order_status": "취소요청"}]}]
        })");
        backend->on("GET", "/service/order",
                    Response::json(200, QJsonObject{{"result", true}, {"data", data}}));
        backend->on("GET", "/service/stock", Response::json(200, QJsonObject{}));
        OrderLogic orders;
        ProductOrderLogic* logic = orders.orderLogic();
        awaitTask(orders.loadDatas());
        QCOMPARE(describe(logic->normalOrders()), QStringLiteral("니트[7:블랙=5,8:화이트=1]"));
        QCOMPARE(describe(logic->cancelOrders()), QStringLiteral("니트[7:블랙=1]"));
        QCOMPARE(describe(logic->returnOrders()), QStringLiteral("니트[7:블랙=2]"));
        QCOMPARE(ProductOrderLogic::total(logic->normalOrders()), 6);

        // With empty stock lists the items are the paid list; the last stock entry of an option counts.
        QList<StockItem> items = logic->calculateWholesaleOrderItems();
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0].quantity, 5);
        logic->setStock({StockItem{7, "니트", "블랙", 1, std::nullopt},
                         StockItem{7, "니트", "블랙", 4, std::nullopt},
                         StockItem{8, "니트", "화이트", 1, std::nullopt}},
                        {});
        items = logic->calculateWholesaleOrderItems();
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0].optionId, 7);
        QCOMPARE(items[0].quantity, 1);
        QCOMPARE(items[0].productName, QStringLiteral("니트"));

        // All three claim kinds of an option together, per marketplace; the cache goes with every
        // notification.
        const ClaimBreakdown& breakdown = logic->claimPlatformBreakdown();
        QCOMPARE(breakdown.value(7).value("naver"), 2);
        QCOMPARE(breakdown.value(7).value("zigzag"), 1);
        QCOMPARE(&logic->claimPlatformBreakdown(), &breakdown);
        QSignalSpy changed(logic, &Observable::changed);
        orders.changeTab(1);
        QCOMPARE(changed.count(), 1); // the stock set above is news
        QCOMPARE(logic->claimPlatformBreakdown().value(7).value("naver"), 2);
        // A tab change with no new answer and no new stock redraws nothing of the lists or the desk.
        QSignalSpy desk(orders.wholeOrderLogic(), &Observable::changed);
        orders.changeTab(0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(desk.count(), 0);
    }

    void stockLoading_data() {
        QTest::addColumn<Response>("answer");
        QTest::addColumn<QString>("inventories"); // optionId:quantity, after a first good load of "1:5"
        QTest::addColumn<QString>("backorders");
        QTest::addColumn<bool>("logged");
        QTest::addRow("quantity truncated, no backorders")
            << Response::json(
                   200, parse(R"({"inventories":[{"option_id":"7","quantity":2.7,"product_name":"니트"}]})"))
            << "7:2" << "" << false;
        QTest::addRow("204 keeps") << Response::text(204, "", "application/json") << "1:5" << "2:1" << false;
        QTest::addRow("500 empties") << Response::json(500, QJsonObject{}) << "" << "" << true;
        QTest::addRow("a non-object element empties")
            << Response::json(200, parse(R"({"inventories":[{"option_id":1,"quantity":1}, 3]})")) << "" << ""
            << true;
        QTest::addRow("text quantity empties")
            << Response::json(200, parse(R"({"backorders":[{"option_id":1,"quantity":"2"}]})")) << "" << ""
            << true;
    }

    void stockLoading() {
        QFETCH(Response, answer);
        QFETCH(QString, inventories);
        QFETCH(QString, backorders);
        QFETCH(bool, logged);
        signIn();
        backend->on("GET", "/service/stock",
                    Response::json(200, parse(R"({"inventories":[{"option_id":1,"quantity":5}],
                                                 "backorders":[{"option_id":2,"quantity":1,"image_url":null}]})")));
        OrderLogic orders;
        ProductOrderLogic* logic = orders.orderLogic();
        awaitTask(logic->loadStockData());
        backend->on("GET", "/service/stock", answer);
        if (logged)
            QTest::ignoreMessage(QtDebugMsg,
                                 QRegularExpression(QStringLiteral("^미송/재고 목록 로딩 실패: ")));
        QSignalSpy changed(logic, &Observable::changed);
        awaitTask(logic->loadStockData());
        auto text = [](const QList<StockItem>& list) {
            QStringList out;
            for (const StockItem& i : list)
                out << QStringLiteral("%1:%2").arg(i.optionId).arg(i.quantity);
            return out.join(QLatin1Char(','));
        };
        QCOMPARE(text(logic->inventories()), inventories);
        QCOMPARE(text(logic->backorders()), backorders);
        QCOMPARE(changed.count(), 1);
    }

    void stockWrites_data() {
        QTest::addColumn<Response>("answer");
        QTest::addColumn<QString>("bar");
        QTest::addColumn<bool>("reloaded");
        QTest::addRow("200") << Response::json(200, QJsonObject{{"result", true}})
                             << "재고 수량이 저장되었습니다." << true;
        QTest::addRow("201 with a message")
            << Response::json(201, QJsonObject{{"message", "재고가 부족합니다."}}) << "재고가 부족합니다."
            << false;
        QTest::addRow("201 without a message")
            << Response::json(201, QJsonObject{}) << "저장에 실패했습니다." << false;
        QTest::addRow("500") << Response::json(500, QJsonObject{{"message", "x"}}) << "오류가 발생했습니다."
                             << false;
    }

    void stockWrites() {
        QFETCH(Response, answer);
        QFETCH(QString, bar);
        QFETCH(bool, reloaded);
        signIn();
        backend->on("POST", "/service/stock/inventory/update-bulk", answer);
        backend->on("GET", "/service/stock", Response::json(200, QJsonObject{}));
        domain_test::RecordedFeedback window;
        auto* screen = new QObject();
        OrderLogic orders;
        const QJsonArray items{QJsonObject{{"optionId", 7}, {"quantity", 3}}};
        awaitTask(orders.orderLogic()->updateInventoryItems(screen, items));
        QCOMPARE(backend->requestsTo("/service/stock/inventory/update-bulk").first().json(),
                 QJsonValue(QJsonObject{{"items", items}}));
        QCOMPARE(window.text(), bar);
        QCOMPARE(backend->requestsTo("/service/stock").size(), reloaded ? 1 : 0);
        QVERIFY(!window.busy());

        // Nothing to save sends nothing; an arrival of 0 neither.
        backend->clearRequests();
        awaitTask(orders.orderLogic()->updateInventoryItems(screen, {}));
        awaitTask(
            orders.orderLogic()->processBackorderArrival(screen, StockItem{7, {}, {}, 0, std::nullopt}, 0));
        QVERIFY(backend->requests().isEmpty());
        QCOMPARE(awaitTask(orders.orderLogic()->addBackorderItems(screen, {})), WriteOutcome::done);
        delete screen;
    }

    void stockWriteAfterTheScreenClosed() {
        signIn();
        backend->on("POST", "/service/stock/backorder/arrive", Response::json(200, QJsonObject{}, 300));
        backend->on("GET", "/service/stock", Response::json(200, QJsonObject{}));
        domain_test::RecordedFeedback window;
        auto* screen = new QObject();
        OrderLogic orders;
        auto write = orders.orderLogic()->processBackorderArrival(
            screen, StockItem{7, "니트", "블랙", 3, std::nullopt}, 2);
        QTRY_VERIFY(window.busy());
        delete screen; // the seller left the page while the write was on its way
        awaitTask(std::move(write));
        // No bar for a screen that is gone, but the lists are read again and the overlay is gone.
        QVERIFY(window.text().isEmpty());
        QCOMPARE(backend->requestsTo("/service/stock").size(), 1);
        QVERIFY(!window.busy());
    }

    void loading_data() {
        QTest::addColumn<Response>("answer");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("logged");
        const QJsonObject good{
            {"result", true},
            {"data", QJsonObject{{"naver", QJsonArray{QJsonObject{
                                               {"order_no", "1"},
                                               {"products",
                                                QJsonArray{QJsonObject{{"product_order_no", "1-1"}},
                                                           QJsonObject{{"product_order_no", "1-2"}}}}}}}}}};
        QTest::addRow("good answer") << Response::json(200, good) << 2 << false;
        QTest::addRow("empty data") << Response::json(200,
                                                      QJsonObject{{"result", true}, {"data", QJsonObject{}}})
                                    << 0 << false;
        QTest::addRow("result false")
            << Response::json(200, QJsonObject{{"result", false}, {"data", good["data"]}}) << 0 << false;
        QTest::addRow("500") << Response::json(500, QJsonObject{{"message", "boom"}}) << 0 << true;
        Response down;
        down.hang = true; // marks the row: the service is not there at all
        QTest::addRow("service down") << down << 0 << true;
    }

    void loading() {
        QFETCH(Response, answer);
        QFETCH(int, lines);
        QFETCH(bool, logged);
        signIn();
        backend->on("GET", "/service/order", answer);
        backend->on("GET", "/service/stock", Response::json(200, QJsonObject{{"inventories", QJsonArray{}}}));
        OrderLogic logic;
        if (logged)
            QTest::ignoreMessage(QtDebugMsg,
                                 QRegularExpression(QStringLiteral("^Error fetching order data: ")));
        QSignalSpy changed(&logic, &Observable::changed);
        if (answer.hang) {
            backend->close();
            QTest::ignoreMessage(QtDebugMsg,
                                 QRegularExpression(QStringLiteral("^미송/재고 목록 로딩 실패: ")));
        }
        awaitTask(logic.loadDatas());
        QCOMPARE(logic.allOrders().size(), lines);
        QCOMPARE(logic.data().isEmpty(), lines == 0);
        QCOMPARE(changed.count(), 1);
    }
    // The desk's rules without its view: oldest lines take the stock first, orders with a covered line
    // come first, the marketplace and the search narrow the cards, and ticks hold covered lines only.
    void packingDesk_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("search");
        QTest::addColumn<qint64>("knits");
        QTest::addColumn<QString>("cards");
        QTest::addColumn<QString>("covered");
        QTest::addRow("all: the covered orders first") << "all" << "" << qint64(2) << "A C B" << "A-1 C-1";
        QTest::addRow("oldest takes the last one") << "all" << "" << qint64(1) << "A B C" << "A-1";
        QTest::addRow("another marketplace's stock is not taken") << "zigzag" << "" << qint64(2) << "B" << "";
        QTest::addRow("search by order number") << "all" << "c" << qint64(2) << "C" << "A-1 C-1";
        QTest::addRow("search by buyer") << "all" << "영희" << qint64(2) << "B" << "A-1 C-1";
        QTest::addRow("a separator typed matches nothing")
            << "all" << QString(QChar(0x1F)) << qint64(2) << "" << "A-1 C-1";
    }

    void packingDesk() {
        QFETCH(QString, platform);
        QFETCH(QString, search);
        QFETCH(qint64, knits);
        QFETCH(QString, cards);
        QFETCH(QString, covered);
        auto line = [](const char* order, const char* buyer, const char* name, const char* option,
                       const char* market, qint64 at) {
            OrderItem item;
            item.orderNo = QString::fromUtf8(order);
            item.productOrderNo = item.orderNo + QStringLiteral("-1");
            item.buyerName = QString::fromUtf8(buyer);
            item.representProductName = QString::fromUtf8(name);
            item.optionConfig = QString::fromUtf8(option);
            item.platform = QString::fromUtf8(market);
            item.quantity = item.remainQuantity = 1;
            item.orderTimeMs = at;
            return item;
        };
        // Listed newest first: the desk works oldest first.
        const OrderDerived derived = OrderDerived::from({line("C", "민수", "니트", "블랙", "naver", 3000),
                                                         line("B", "영희", "셔츠", "화이트", "zigzag", 2000),
                                                         line("A", "철수", "니트", "블랙", "naver", 1000)});
        PackingDesk desk;
        desk.setGroups(derived.packing);
        desk.setPlatform(platform);
        desk.allocate(derived.paid, derived.paidMatchKeys,
                      {StockItem{7, "니트", "블랙", knits, std::nullopt}});
        QStringList shown;
        for (const packing::CardRow& card : desk.cards(search))
            shown << card.orderNo;
        QCOMPARE(shown.join(' '), cards);
        QStringList lines = desk.allocated().values();
        lines.sort();
        QCOMPARE(lines.join(' '), covered);
    }

    void packingDeskTicks() {
        OrderItem a, b;
        a.orderNo = QStringLiteral("A");
        b.orderNo = QStringLiteral("B");
        a.productOrderNo = QStringLiteral("A-1");
        b.productOrderNo = QStringLiteral("B-1");
        for (OrderItem* item : {&a, &b}) {
            item->representProductName = QStringLiteral("니트");
            item->optionConfig = QStringLiteral("블랙");
            item->quantity = item->remainQuantity = 1;
        }
        a.orderTimeMs = 1000;
        b.orderTimeMs = 2000;
        const OrderDerived derived = OrderDerived::from({a, b});
        PackingDesk desk;
        desk.setGroups(derived.packing);
        desk.allocate(derived.paid, derived.paidMatchKeys, {StockItem{7, "니트", "블랙", 1, std::nullopt}});
        QVERIFY(!desk.toggle(QStringLiteral("B-1"))); // not covered: cannot be ticked
        QVERIFY(!desk.toggle(QStringLiteral("Z-9")));
        QVERIFY(desk.toggle(QStringLiteral("A-1")));
        QCOMPARE(desk.selectedCount(), 1);
        // More stock: B can be ticked; ticking order is the packing list's order.
        QVERIFY(!desk.allocate(derived.paid, derived.paidMatchKeys,
                               {StockItem{7, "니트", "블랙", 2, std::nullopt}}));
        QVERIFY(desk.toggle(QStringLiteral("B-1")));
        QCOMPARE(desk.selectedLines().size(), 2);
        QCOMPARE(desk.selectedLines().last().productOrderNo, QStringLiteral("B-1"));
        QCOMPARE(desk.summary().size(), 2);
        // The stock shrank (sold elsewhere): the newer line is no longer covered and leaves the list.
        QVERIFY(desk.allocate(derived.paid, derived.paidMatchKeys,
                              {StockItem{7, "니트", "블랙", 1, std::nullopt}}));
        QCOMPARE(desk.selectedCount(), 1);
        QVERIFY(desk.isSelected(QStringLiteral("A-1")));
        QVERIFY(desk.clear());
        QVERIFY(!desk.clear());
    }

    // An option's history a page at a time: newest first as the service sends it, a row pushed onto the
    // next page by a change in between shown once, the last page ending the reads; a broken row or a
    // refusal keeps what was read and says why.
    void stockHistoryPages() {
        signIn();
        auto row = [](qint64 id, const char* kind, qint64 before, qint64 after, const char* reason) {
            return QJsonObject{{QStringLiteral("id"), id},
                               {QStringLiteral("optionId"), 7},
                               {QStringLiteral("kind"), QString::fromLatin1(kind)},
                               {QStringLiteral("before"), before},
                               {QStringLiteral("after"), after},
                               {QStringLiteral("reason"), QString::fromUtf8(reason)},
                               {QStringLiteral("who"), QStringLiteral("seller")},
                               {QStringLiteral("at"), QStringLiteral("2026-12-18T01:02:03.000Z")}};
        };
        auto page = [](const QJsonArray& items, bool more) {
            return QJsonObject{{QStringLiteral("result"), true},
                               {QStringLiteral("data"), QJsonObject{{QStringLiteral("items"), items},
                                                                    {QStringLiteral("hasMore"), more}}}};
        };
        backend->on("GET", QStringLiteral("/service/stock/history"), [&](const FakeBackend::Request& r) {
            if (r.query.contains(QStringLiteral("page=1")))
                return Response::json(
                    200, page({row(9, "inventory", 3, 1, "배송완료"), row(8, "backorder", 0, 2, "도매 발주")},
                              true));
            return Response::json(
                200,
                page({row(8, "backorder", 0, 2, "도매 발주"), row(5, "inventory", 0, 3, "입고")}, false));
        });
        StockHistory history(7);
        awaitTask(history.loadMore());
        QCOMPARE(backend->requestsTo(QStringLiteral("/service/stock/history")).last().query,
                 QStringLiteral("optionId=7&page=1&size=50"));
        QCOMPARE(history.changes().size(), 2);
        QCOMPARE(history.changes()[0].deltaText(), QStringLiteral("−2"));
        QVERIFY(history.changes()[1].backorder);
        QCOMPARE(history.changes()[0].at, QDateTime(QDate(2026, 12, 18), QTime(1, 2, 3), QTimeZone::utc()));
        QVERIFY(history.hasMore());
        awaitTask(history.loadMore());
        QCOMPARE(history.changes().size(), 3);
        QCOMPARE(history.changes()[2].reason, QStringLiteral("입고"));
        QCOMPARE(history.changes()[2].deltaText(), QStringLiteral("+3"));
        QVERIFY(!history.hasMore());
        awaitTask(history.loadMore()); // nothing more to read
        QCOMPARE(backend->requestsTo(QStringLiteral("/service/stock/history")).size(), 2);

        StockHistory broken(7);
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^stock history: .*kind.*")));
        backend->on("GET", QStringLiteral("/service/stock/history"),
                    Response::json(200, page({row(9, "shelf", 3, 1, "배송완료")}, false)));
        awaitTask(broken.loadMore());
        QCOMPARE(broken.failure(), QStringLiteral("재고 이력 응답을 읽을 수 없습니다."));
        QVERIFY(broken.changes().isEmpty());
        QVERIFY(broken.hasMore()); // the seller may try again

        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^stock history: .*404.*")));
        backend->on("GET", QStringLiteral("/service/stock/history"),
                    Response::json(404, QJsonObject{{QStringLiteral("result"), false},
                                                    {QStringLiteral("message"),
                                                     QStringLiteral("옵션을 찾을 수 없습니다.")}}));
        awaitTask(broken.loadMore());
        QCOMPARE(broken.failure(), QStringLiteral("옵션을 찾을 수 없습니다."));
        QVERIFY(!broken.isLoading());
    }

    // Each layout written through the desk's model and read back: headers in order, one row per line (the
    // desk's own) or per parcel (couriers), quantities as numbers and everything else, ids, phones and zip
    // codes included, as text; the couriers' sender read from the service.
    void bookingFile_data() {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QStringList>("header");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("numberColumns");
        const QString longName = QStringLiteral("린넨셔츠").repeated(15);
        const QString sender = QStringLiteral("조르브 상점|02-123-4567|06236|서울특별시 강남구 테헤란로 1");
        QTest::addRow("기본") << "basic" << "배송정보_\\d{8}_\\d{4}\\.xlsx"
                              << QStringList{"주문번호",  "상품주문번호",  "플랫폼",   "주문일시",
                                             "수취인명",  "수취인 연락처", "우편번호", "배송지 주소",
                                             "배송 메모", "상품명",        "옵션",     "수량"}
                              << QStringList{"2026120112345678|2026120198765431|네이버||이수령|010-0123-4567|"
                                             "04524|서울특별시 중구 세종대로 110|=1+1|린넨 셔츠|블랙 / M|2",
                                             "2026120112345678|2026120198765432|네이버||이수령|010-0123-4567|"
                                             "04524|서울특별시 중구 세종대로 110|=1+1|와이드 팬츠|베이지|1",
                                             "2026120112345678|2026120198765433|네이버||이수령|010-0123-4567|"
                                             "04524|부산광역시 해운대구 우동 1|=1+1|와이드 팬츠|블랙|1",
                                             "B|B-1|에이블리||박구매|||||" + longName + "||1"}
                              << "L";
        QTest::addRow("우체국 다량접수")
            << "epost" << "배송정보_우체국_\\d{8}_\\d{4}\\.xlsx"
            << QStringList{"받는분 성명",       "받는분 우편번호",   "받는분 주소",
                           "받는분 휴대폰",     "내용품명",          "수량",
                           "배송시 요청사항",   "주문번호",          "보내는분 성명",
                           "보내는분 전화번호", "보내는분 우편번호", "보내는분 주소"}
            << QStringList{"이수령|04524|서울특별시 중구 세종대로 110|010-0123-4567|린넨 셔츠 블랙 / M 외 "
                           "1건|3|"
                           "=1+1|2026120112345678,2026120198765431,2026120198765432|" +
                               sender,
                           "이수령|04524|부산광역시 해운대구 우동 1|010-0123-4567|와이드 팬츠 블랙|1|=1+1|"
                           "2026120112345678,2026120198765433|" +
                               sender,
                           "박구매||||" + longName.left(50) + "|1||B,B-1|" + sender}
            << "F";
        QTest::addRow("CJ대한통운")
            << "cj" << "배송정보_CJ대한통운_\\d{8}_\\d{4}\\.xlsx"
            << QStringList{"받는분성명",
                           "받는분전화번호",
                           "받는분우편번호",
                           "받는분주소(전체, 분할가능)",
                           "품목명",
                           "내품수량",
                           "박스수량",
                           "배송메세지1",
                           "고객주문번호",
                           "보내는분성명",
                           "보내는분전화번호",
                           "보내는분우편번호",
                           "보내는분주소(전체, 분할가능)"}
            << QStringList{"이수령|010-0123-4567|04524|서울특별시 중구 세종대로 110|린넨 셔츠 블랙 / M 외 "
                           "1건|3|1|"
                           "=1+1|2026120112345678,2026120198765431,2026120198765432|" +
                               sender,
                           "이수령|010-0123-4567|04524|부산광역시 해운대구 우동 1|와이드 팬츠 블랙|1|1|=1+1|"
                           "2026120112345678,2026120198765433|" +
                               sender,
                           "박구매||||" + longName.left(50) + "|1|1||B,B-1|" + sender}
            << "FG";
    }

    void bookingFile() {
        QFETCH(QString, profile);
        QFETCH(QString, fileName);
        QFETCH(QStringList, header);
        QFETCH(QStringList, rows);
        QFETCH(QString, numberColumns);
        signIn();
        backend->on("GET", "/service/sender",
                    Response::json(200, QJsonObject{{"result", true}, {"data", kSender}}));
        BookingRun run;
        awaitTask(run.start(profile));

        const QString suggested = QFileInfo(run.prompt.suggested).fileName();
        QVERIFY2(QRegularExpression("^" + fileName + "$").match(suggested).hasMatch(), qPrintable(suggested));
        QCOMPARE(run.window.text(), QStringLiteral("4건의 배송정보를 '%1' 폴더에 엑셀로 저장했습니다.")
                                        .arg(QFileInfo(run.dir.path()).fileName()));
        QCOMPARE(run.window.shown().last().first, UserFeedback::Kind::success);
        const bool courier = profile != QLatin1String("basic");
        QCOMPARE(backend->requestsTo("/service/sender").size(), courier ? 1 : 0);

        const xlsx_read_back::Sheet sheet = delivery_files::writtenSheet(run.prompt.path);
        QCOMPARE(delivery_export::header(profile), header);
        QStringList written;
        for (int c = 0; c < header.size(); ++c)
            written << delivery_files::cellText(sheet, c, 1);
        QCOMPARE(written, header);
        QCOMPARE(bodyRows(sheet, int(header.size())), rows);
        for (auto it = sheet.cells.cbegin(); it != sheet.cells.cend(); ++it) {
            const bool number =
                numberColumns.contains(it.key().front()) && it.key().mid(1) != QLatin1String("1");
            if (number)
                QVERIFY2(it.value().isNumber(), qPrintable(it.key()));
            else if (!it.value().text.isEmpty())
                QVERIFY2(it.value().type == QLatin1String("s"), qPrintable(it.key()));
        }
    }

    // The item name a courier prints: the first line's product and option, "외 n건" for the others, cut to
    // the courier's limit with the count kept whole.
    void itemName_data() {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("option");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("expected");
        QTest::addRow("one line") << "린넨 셔츠" << "블랙 / M" << 1 << 50 << "린넨 셔츠 블랙 / M";
        QTest::addRow("no option") << "린넨 셔츠" << "" << 3 << 50 << "린넨 셔츠 외 2건";
        QTest::addRow("exactly the limit") << QString(50, u'가') << "" << 1 << 50 << QString(50, u'가');
        QTest::addRow("cut, count kept")
            << QString(60, u'가') << "블랙" << 12 << 50 << QString(44, u'가') + " 외 11건";
        QTest::addRow("no space left dangling") << QString(40, u'가') + "     " + QString(10, u'나') << ""
                                                << 2 << 50 << QString(40, u'가') + " 외 1건";
        QTest::addRow("no half of a two-unit character")
            << QString(44, u'가') + QStringLiteral("👕") << "" << 2 << 50 << QString(44, u'가') + " 외 1건";
        QTest::addRow("no name") << "" << "" << 2 << 50 << "외 1건";
        QTest::addRow("no limit") << QString(60, u'가') << "" << 1 << 0 << QString(60, u'가');
    }

    void itemName() {
        QFETCH(QString, product);
        QFETCH(QString, option);
        QFETCH(int, lines);
        QFETCH(int, limit);
        QFETCH(QString, expected);
        QList<OrderItem> parcel;
        for (int i = 0; i < lines; ++i)
            parcel << OrderItem::fromJson(
                {{"product_order_no", QString::number(i)},
                 {"represent_product_name", i == 0 ? product : QStringLiteral("다른")},
                 {"option_config", option}},
                QStringLiteral("naver"));
        QCOMPARE(delivery_export::itemName(parcel, limit), expected);
        QVERIFY(limit == 0 || delivery_export::itemName(parcel, limit).size() <= limit);
    }

    // The reference the courier sends back, which a later import matches rows by.
    void bookingReference_data() {
        QTest::addColumn<QStringList>("lineNumbers");
        QTest::addColumn<QString>("expected");
        QTest::addRow("one line") << QStringList{"2026120198765431"} << "2026120112345678,2026120198765431";
        QTest::addRow("two lines in the parcel's order")
            << QStringList{"2026120198765432", "2026120198765431"}
            << "2026120112345678,2026120198765432,2026120198765431";
        QTest::addRow("a line without a number is left out")
            << QStringList{"", "2026120198765431"} << "2026120112345678,2026120198765431";
    }

    void bookingReference() {
        QFETCH(QStringList, lineNumbers);
        QFETCH(QString, expected);
        QList<OrderItem> parcel;
        for (const QString& number : lineNumbers)
            parcel << OrderItem::fromJson({{"order_no", "2026120112345678"}, {"product_order_no", number}},
                                          QStringLiteral("naver"));
        QCOMPARE(delivery_export::reference(parcel), expected);
    }

    // A courier's file needs the sender: empty or incomplete details still give the file with a warning; a
    // read that fails gives no dialog and no file.
    void bookingSender_data() {
        QTest::addColumn<Response>("answer");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("bar");
        QTest::addColumn<UserFeedback::Kind>("kind");
        const QString empty = QStringLiteral("발송인 정보가 비어 있습니다. 세팅에서 등록해 주세요.");
        const QString failed = QStringLiteral("발송인 정보를 불러오지 못했습니다.");
        QTest::addRow("nothing registered")
            << Response::json(200, QJsonObject{{"result", true}, {"data", QJsonObject{}}}) << true << empty
            << UserFeedback::Kind::warning;
        QJsonObject noPhone = kSender;
        noPhone.remove(QStringLiteral("phone"));
        QTest::addRow("no phone") << Response::json(200, QJsonObject{{"result", true}, {"data", noPhone}})
                                  << true << empty << UserFeedback::Kind::warning;
        QTest::addRow("500") << Response::json(500, QJsonObject{{"message", "x"}}) << false << failed
                             << UserFeedback::Kind::error;
        QJsonObject wrong = kSender;
        wrong.insert(QStringLiteral("shopName"), 7);
        QTest::addRow("malformed") << Response::json(200, QJsonObject{{"result", true}, {"data", wrong}})
                                   << false << failed << UserFeedback::Kind::error;
        Response down;
        down.hang = true; // marks the row: the service is not there
        QTest::addRow("service down") << down << false << failed << UserFeedback::Kind::error;
    }

    void bookingSender() {
        QFETCH(Response, answer);
        QFETCH(bool, written);
        QFETCH(QString, bar);
        QFETCH(UserFeedback::Kind, kind);
        signIn();
        backend->on("GET", "/service/sender", answer);
        if (answer.hang)
            backend->close();
        if (!written)
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^발송인 정보 조회 실패")));
        BookingRun run;
        awaitTask(run.start(QStringLiteral("cj")));
        QCOMPARE(run.window.text(), bar);
        QCOMPARE(run.window.shown().size(), 1);
        QCOMPARE(run.window.shown().last().first, kind);
        QCOMPARE(run.prompt.asked, written ? 1 : 0);
        QCOMPARE(QFileInfo::exists(run.prompt.path), written);
        QVERIFY(!run.orders.wholeOrderLogic()->isExporting());
        if (!written)
            return;
        const xlsx_read_back::Sheet sheet = delivery_files::writtenSheet(run.prompt.path);
        QCOMPARE(delivery_files::cellText(sheet, 0, 2), QStringLiteral("이수령"));
        QCOMPARE(delivery_files::cellText(sheet, 10, 2), QString()); // no sender phone in the row
    }

    // A second press while the sender is being read does nothing: one read, one dialog, one file.
    void bookingExportRunsOnce() {
        signIn();
        backend->on("GET", "/service/sender",
                    Response::json(200, QJsonObject{{"result", true}, {"data", kSender}}, 300));
        BookingRun run;
        WholeOrderLogic* desk = run.orders.wholeOrderLogic();
        QCoro::Task<> first = run.start(QStringLiteral("epost"));
        QVERIFY(desk->isExporting());
        awaitTask(run.start(QStringLiteral("epost")));
        awaitTask(std::move(first));
        QCOMPARE(backend->requestsTo("/service/sender").size(), 1);
        QCOMPARE(run.prompt.asked, 1);
        QCOMPARE(run.window.shown().size(), 1);
        QVERIFY(!desk->isExporting());
    }

    // The layout chosen last comes back; whatever else the settings hold reads as the desk's own.
    void rememberedProfile_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("expected");
        QTest::addRow("nothing kept") << QVariant() << "basic";
        QTest::addRow("우체국") << QVariant(QStringLiteral("epost")) << "epost";
        QTest::addRow("CJ") << QVariant(QStringLiteral("cj")) << "cj";
        QTest::addRow("a layout no longer known") << QVariant(QStringLiteral("lotte")) << "basic";
        QTest::addRow("a number") << QVariant(3) << "basic";
    }

    void rememberedProfile() {
        QFETCH(QVariant, stored);
        QFETCH(QString, expected);
        QStandardPaths::setTestModeEnabled(true);
        QSettings().remove(QStringLiteral("delivery"));
        if (stored.isValid())
            QSettings().setValue(QStringLiteral("delivery/profile"), stored);
        QCOMPARE(delivery_export::rememberedProfile(), expected);
        delivery_export::rememberProfile(QStringLiteral("cj"));
        QCOMPARE(delivery_export::rememberedProfile(), QStringLiteral("cj"));
        delivery_export::rememberProfile(QStringLiteral("lotte"));
        QCOMPARE(QSettings().value(QStringLiteral("delivery/profile")).toString(), QStringLiteral("basic"));
        QSettings().remove(QStringLiteral("delivery"));
    }

    void trackingForm_data() {
        QTest::addColumn<QString>("courier");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("problem");
        QTest::addRow("우체국 13 digits") << "우체국택배" << "6012345678901" << "";
        QTest::addRow("hyphens and spaces are ignored") << "CJ대한통운" << "6300-1234 5678" << "";
        QTest::addRow("too short") << "우체국택배" << "601234" << "우체국택배 송장번호는 13자리 숫자입니다.";
        QTest::addRow("a range") << "CJ대한통운" << "630012345"
                                 << "CJ대한통운 송장번호는 10~12자리 숫자입니다.";
        QTest::addRow("letters") << "롯데택배" << "2440AB345678" << "송장번호는 숫자만 입력해 주세요.";
        QTest::addRow("empty") << "한진택배" << " - " << "송장번호를 입력해 주세요.";
        QTest::addRow("no courier") << "대한통운" << "630012345678" << "택배사를 선택해 주세요.";
    }
    void trackingForm() {
        QFETCH(QString, courier);
        QFETCH(QString, number);
        QFETCH(QString, problem);
        QCOMPARE(dispatch::trackingProblem(courier, number), problem);
    }

    // Lines packed at the desk become parcels (one per order and receiver); numbers typed or pasted are
    // checked before anything is sent, a repeated one is refused, and each parcel keeps what its
    // marketplace said: a refused one stays with its reason, the others leave once the orders are read.
    void dispatchParcels() {
        signIn();
        auto line = [](const char* platform, const char* order, const char* lineNo, const char* receiver,
                       const char* name, bool waiting) {
            OrderItem item;
            item.platform = QString::fromUtf8(platform);
            item.orderNo = QString::fromUtf8(order);
            item.productOrderNo = QString::fromUtf8(lineNo);
            item.receiverName = QString::fromUtf8(receiver);
            item.representProductName = QString::fromUtf8(name);
            item.optionConfig = QStringLiteral("블랙/M");
            item.awaitingTracking = waiting;
            return item;
        };
        QList<OrderItem> lines{line("naver", "N1", "N1-1", "김하나", "셔츠", true),
                               line("naver", "N1", "N1-2", "김하나", "바지", true),
                               line("naver", "N2", "N2-1", "이두울", "코트", true),
                               line("ably", "A1", "A1-1", "박세엣", "니트", true),
                               line("naver", "N3", "N3-1", "최네엣", "모자", false)};
        DispatchLogic logic;
        logic.setCourier(QStringLiteral("CJ대한통운"));
        logic.setLines(lines);
        QCOMPARE(logic.parcels().size(), 3);
        QCOMPARE(logic.parcels()[0].items, QStringLiteral("셔츠 블랙/M 외 1건"));
        QCOMPARE(logic.parcels()[0].productOrderNos, (QStringList{"N1-1", "N1-2"}));

        const dispatch::Pasted pasted = dispatch::readPasted(
            QStringLiteral("N1\t6300-1234-5678\nN2-1, 630012345679\nX9\t630012345670\n"), logic.parcels());
        QCOMPARE(pasted.numbers.size(), 2);
        QCOMPARE(pasted.unmatched, QStringList{QStringLiteral("X9\t630012345670")});
        for (auto it = pasted.numbers.cbegin(); it != pasted.numbers.cend(); ++it)
            logic.setNumber(it.key(), it.value());
        logic.setNumber(logic.parcels()[2].key, QStringLiteral("630012345678"));
        QCOMPARE(logic.problem(), QStringLiteral("같은 송장번호가 두 주문에 입력되었습니다: 630012345678"));
        domain_test::RecordedFeedback window;
        QObject screen;
        awaitTask(logic.send(&screen));
        QCOMPARE(window.text(), QStringLiteral("같은 송장번호가 두 주문에 입력되었습니다: 630012345678"));
        QVERIFY(backend->requestsTo(QStringLiteral("/service/order/dispatch")).isEmpty());

        logic.setNumber(logic.parcels()[2].key, QStringLiteral("630012345671"));
        backend->on("POST", QStringLiteral("/service/order/dispatch"), [](const FakeBackend::Request& r) {
            QJsonArray answers;
            for (const QJsonValue& v : r.json().toObject().value(QStringLiteral("items")).toArray()) {
                const QString no = v.toObject().value(QStringLiteral("productOrderNo")).toString();
                const bool refused = no == QStringLiteral("N2-1");
                answers.append(QJsonObject{
                    {"productOrderNo", no},
                    {"ok", !refused},
                    {"message", refused ? QStringLiteral("유효하지 않은 송장번호입니다.") : QString()}});
            }
            return Response::json(200, QJsonObject{{"result", true}, {"data", answers}}, 50);
        });
        int reloads = 0;
        // Lives in this function, which awaits every send that calls it.
        // NOLINTNEXTLINE(cppcoreguidelines-avoid-capturing-lambda-coroutines)
        auto reload = [&]() -> QCoro::Task<> {
            ++reloads;
            // The orders as the service answers after the send: the taken parcels no longer wait.
            for (OrderItem& l : lines)
                if (l.productOrderNo != QStringLiteral("N2-1"))
                    l.awaitingTracking = false;
            logic.setLines(lines);
            co_return;
        };
        QCoro::Task<> first = logic.send(&screen, reload);
        awaitTask(logic.send(&screen, reload)); // a second press while the first runs does nothing
        awaitTask(std::move(first));
        const auto sent = backend->requestsTo(QStringLiteral("/service/order/dispatch"));
        QCOMPARE(sent.size(), 1);
        QVERIFY(!sent.first().header("Idempotency-Key").isEmpty());
        QCOMPARE(sent.first().json().toObject().value(QStringLiteral("items")).toArray().size(), 4);
        QCOMPARE(sent.first().json()[QStringLiteral("items")][0][QStringLiteral("trackingNo")].toString(),
                 QStringLiteral("630012345678"));
        QCOMPARE(reloads, 1);
        QCOMPARE(logic.parcels().size(), 1); // the refused one stays, with its reason
        QCOMPARE(logic.parcels()[0].orderNo, QStringLiteral("N2"));
        QCOMPARE(logic.message(logic.parcels()[0].key), QStringLiteral("유효하지 않은 송장번호입니다."));
        QCOMPARE(window.text(), QStringLiteral("송장 3건 전송, 1건은 거절되었습니다. 사유를 확인해 주세요."));
    }
};

QTEST_MAIN(TstOrder)
#include "tst_order.moc"
