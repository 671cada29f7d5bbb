#include "ably_fixture.h"
#include "await_task.h"
#include "core/global/auth_service.h"
#include "core/global/detached.h"
#include "core/global/global_loading.h"
#include "core/global/user_write.h"
#include "core/ui/modal_host.h"
#include "core/ui/notification_bar.h"
#include "core/ui/record_list_view.h"
#include "core/xlsx/ably_excel.h"
#include "core/xlsx/xlsx_reader.h"
#include "core/xlsx/zip_patch.h"
#include "fake_backend.h"
#include "features/order/ably_import_dialog.h"
#include "features/order/ably_order_logic.h"
#include "features/order/order_logic.h"
#include "my_app.h"
#include "test_app.h"

#include <QDragEnterEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace ably_fixture;
using Response = FakeBackend::Response;
using Kind = NotificationBar::Kind;

namespace {

QString u(const char* text) {
    return QString::fromUtf8(text);
}

QJsonArray asJson(const QList<ably::AblyOrderRecord>& records) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(ably::ablyRecordsJson(records), &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("records JSON does not parse: %s", qPrintable(error.errorString()));
    return doc.array();
}

QByteArray oneSheet(const QStringList& header, const QList<Row>& rows, const Options& options = {}) {
    Sheet sheet{QStringLiteral("Sheet1"), {headerRow(header)}};
    sheet.rows += rows;
    return write({sheet}, options);
}

// What parsing gives: the order numbers, or "error: <message>".
QString outcome(const QByteArray& bytes) {
    try {
        QStringList numbers;
        for (const auto& r : ably::parseAblyExcelBytesNow(bytes))
            numbers << r.orderNumber;
        return numbers.join(QLatin1Char(','));
    } catch (const std::exception& e) {
        return QStringLiteral("error: ") + QString::fromUtf8(e.what());
    }
}

// The rows a workbook gives, read straight from the reader: cells by ably::_getCellText joined by "|",
// rows by ";". Or "error: <what the reader threw>".
QString cellsOf(const QByteArray& bytes) {
    struct Sink final : xlsx::RowSink {
        QStringList rows;
        bool row(int, std::int64_t, const xlsx::RowCells& cells) override {
            QStringList texts;
            for (const auto& c : cells)
                texts << ably::_getCellText(&c);
            rows << texts.join(QLatin1Char('|'));
            return true;
        }
    } sink;
    try {
        xlsx::readXlsx(std::string_view(bytes.constData(), size_t(bytes.size())), sink, {});
    } catch (const std::exception& e) {
        return QStringLiteral("error: ") + QString::fromUtf8(e.what());
    }
    return sink.rows.join(QLatin1Char(';'));
}

QByteArray sstRow(int count) {
    QByteArray row = "<row r=\"1\">";
    for (int i = 0; i < count; ++i)
        row +=
            "<c r=\"" + QByteArray(1, char('A' + i)) + "1\" t=\"s\"><v>" + QByteArray::number(i) + "</v></c>";
    return row + "</row>";
}

QByteArray cutEntry(const QList<RawEntry>& parts, const QString& name, const QByteArray& endsWith) {
    QList<RawEntry> out = parts;
    for (auto& e : out)
        if (e.name == name) {
            const qsizetype at = e.data.indexOf(endsWith);
            e.data = e.data.left(at + endsWith.size());
        }
    return rawZip(out);
}

} // namespace

class TstAblyImport : public QObject {
    Q_OBJECT

    FakeBackend* backend = nullptr;
    QPointer<MyApp> root;

private slots:
    void initTestCase() { test_app::prepare(); }

    void init() {
        backend = new FakeBackend(this);
        test_app::resetSession(backend->baseUrl());
        backend->on("POST", "/auth/login", Response::json(200, QJsonObject{{"token", "a.b.c"}}));
        awaitTask(AuthService::instance().login(QStringLiteral("seller1"), QStringLiteral("secret1")));
        root = test_app::makeRoot(1280, 860);
    }

    void cleanup() {
        delete root;
        delete backend;
        backend = nullptr;
    }

    void normalizeHeader_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::addRow("space") << u("주문 번호") << u("주문번호");
        QTest::addRow("line break") << u("주문\n번호") << u("주문번호");
        QTest::addRow("carriage return and tab") << u(" 주문\r\n\t번호 ") << u("주문번호");
        QTest::addRow("plain") << u("결제액") << u("결제액");
    }

    void normalizeHeader() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(ably::_normalizeHeader(text), expected);
    }

    void cellText_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("number");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        using K = xlsx::CellValue::Kind;
        QTest::addRow("no value") << int(K::none) << 0.0 << QString() << QString();
        QTest::addRow("text as it is") << int(K::text) << 0.0 << u(" 9,900원 ") << u(" 9,900원 ");
        QTest::addRow("integral number") << int(K::number) << 39900.0 << QString() << u("39900");
        QTest::addRow("large integral number in full")
            << int(K::number) << 12000000.0 << QString() << u("12000000");
        QTest::addRow("12 digits") << int(K::number) << 123456789012.0 << QString() << u("123456789012");
        QTest::addRow("negative") << int(K::number) << -3000.0 << QString() << u("-3000");
        QTest::addRow("negative zero") << int(K::number) << -0.0 << QString() << u("0");
        QTest::addRow("fraction shortest") << int(K::number) << 0.1 << QString() << u("0.1");
        QTest::addRow("date serial") << int(K::number) << 46357.5 << QString() << u("46357.5");
        QTest::addRow("date-time text")
            << int(K::dateTime) << 0.0 << u("2026-12-01 10:20:30") << u("2026-12-01 10:20:30");
        QTest::addRow("boolean") << int(K::boolean) << 1.0 << QString() << u("TRUE");
    }

    void cellText() {
        QFETCH(int, kind);
        QFETCH(double, number);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        xlsx::CellValue cell;
        cell.kind = xlsx::CellValue::Kind(kind);
        cell.number = number;
        cell.text = text.toStdString();
        QCOMPARE(ably::_getCellText(&cell), expected);
        QCOMPARE(ably::_getCellText(nullptr), QString());
    }

    // One data row under a header, then one key of the record.
    void record_data() {
        QTest::addColumn<QStringList>("header");
        QTest::addColumn<QVariantMap>("cells");
        QTest::addColumn<bool>("cutAfterLast"); // the row ends after its last given column
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("expected");

        const QStringList std = standardHeader();
        QStringList spaced = std;
        spaced[2] = u("주문 번호");
        QStringList broken = std;
        broken[2] = u("주문\n번호");
        broken[9] = u("쿠폰\r\n소진금액");

        QTest::addRow("spaced order-number header")
            << spaced << QVariantMap{} << false << u("주문번호") << QVariant(u("A-1"));
        QTest::addRow("line break in headers")
            << broken << QVariantMap{} << false << u("주문번호") << QVariant(u("A-1"));
        QTest::addRow("price 9,900원")
            << std << QVariantMap{{u("판매가"), u("9,900원")}} << false << u("판매가") << QVariant(9900);
        QTest::addRow("price numeric 39900")
            << std << QVariantMap{{u("판매가"), 39900.0}} << false << u("판매가") << QVariant(39900);
        QTest::addRow("price minus dropped")
            << std << QVariantMap{{u("판매가"), u("-3,000")}} << false << u("판매가") << QVariant(3000);
        QTest::addRow("paid -3,000") << std << QVariantMap{{u("결제액"), u("-3,000")}} << false << u("결제액")
                                     << QVariant(-3000);
        QTest::addRow("paid text unreadable")
            << std << QVariantMap{{u("결제액"), u("3-000")}} << false << u("결제액") << QVariant(0);
        QTest::addRow("coupon support cleaned") << std << QVariantMap{{u("쿠폰지원금"), u("-1,500원")}}
                                                << false << u("쿠폰지원금") << QVariant(-1500);
        QTest::addRow("quantity 2개")
            << std << QVariantMap{{u("수량"), u("2개")}} << false << u("수량") << QVariant(1);
        QTest::addRow("quantity numeric 2")
            << std << QVariantMap{{u("수량"), 2.0}} << false << u("수량") << QVariant(2);
        QTest::addRow("quantity empty")
            << std << QVariantMap{{u("수량"), u("")}} << false << u("수량") << QVariant(1);
        QTest::addRow("12-digit product number") << std << QVariantMap{{u("상품번호"), 123456789012.0}}
                                                 << false << u("상품번호") << QVariant(qint64(123456789012));
        QTest::addRow("seller code digits only") << std << QVariantMap{{u("판매자상품코드"), u("SKU-0042")}}
                                                 << false << u("판매자 상품코드") << QVariant(42);
        QTest::addRow("price fraction keeps its digits")
            << std << QVariantMap{{u("판매가"), 39900.5}} << false << u("판매가") << QVariant(399005);
        QTest::addRow("price too long for a number")
            << std << QVariantMap{{u("판매가"), u("99999999999999999999원")}} << false << u("판매가")
            << QVariant(0);
        QTest::addRow("price behind many zeros")
            << std << QVariantMap{{u("판매가"), QString(70, QLatin1Char('0')) + u("5")}} << false
            << u("판매가") << QVariant(5);
        QTest::addRow("paid full-width digits dropped")
            << std << QVariantMap{{u("결제액"), u("１２3")}} << false << u("결제액") << QVariant(3);
        QTest::addRow("quantity negative number")
            << std << QVariantMap{{u("수량"), -2.0}} << false << u("수량") << QVariant(-2);
        QTest::addRow("quantity fraction")
            << std << QVariantMap{{u("수량"), 1.5}} << false << u("수량") << QVariant(1);
        QTest::addRow("quantity text 3")
            << std << QVariantMap{{u("수량"), u(" 3 ")}} << false << u("수량") << QVariant(3);
        QTest::addRow("empty product name is empty")
            << std << QVariantMap{{u("상품명"), QVariant()}} << false << u("상품명") << QVariant(u(""));
        QTest::addRow("empty option is empty")
            << std << QVariantMap{{u("옵션정보"), QVariant()}} << false << u("옵션 정보") << QVariant(u(""));
        QTest::addRow("text trimmed") << std << QVariantMap{{u("주문자명"), u("  김주문 ")}} << false
                                      << u("주문자명") << QVariant(u("김주문"));
        QTest::addRow("payment date kept as text")
            << std << QVariantMap{} << false << u("결제일") << QVariant(u("2026-12-01 10:20:30"));
        QTest::addRow("payment date number as serial")
            << std << QVariantMap{{u("결제일"), 46357.4305555556}} << false << u("결제일")
            << QVariant(u("46357.4305555556"));

        // 수령인 and 연락처 stand in when the row ends before 수취인명 / 수취인연락처.
        QStringList tail = std;
        tail.removeAll(u("수취인명"));
        tail.removeAll(u("수취인연락처"));
        tail.removeAll(u("배송메모"));
        tail << u("수령인") << u("수취인명") << u("수취인연락처");
        QTest::addRow("수령인 fallback")
            << tail << QVariantMap{{u("수취인명"), QVariant()}, {u("수취인연락처"), QVariant()}} << true
            << u("수취인명") << QVariant(u("박수령"));
        QTest::addRow("연락처 fallback")
            << tail << QVariantMap{{u("수취인명"), QVariant()}, {u("수취인연락처"), QVariant()}} << true
            << u("수취인 연락처") << QVariant(u("010-1111-2222"));
        QTest::addRow("수취인명 wins over 수령인")
            << tail << QVariantMap{} << false << u("수취인명") << QVariant(u("이수취"));
        QStringList noOptional = std;
        noOptional.removeAll(u("배송메모"));
        QTest::addRow("memo column absent")
            << noOptional << QVariantMap{} << false << u("배송 메모") << QVariant(u(""));
        QTest::addRow("status column present")
            << std << QVariantMap{} << false << u("주문상태") << QVariant(u("배송준비중"));
        QStringList statusLast = std;
        statusLast.removeAll(u("주문상태"));
        statusLast << u("주문상태");
        QTest::addRow("status absent gives default") << statusLast << QVariantMap{{u("주문상태"), QVariant()}}
                                                     << true << u("주문상태") << QVariant(u("결제 완료"));
    }

    void record() {
        QFETCH(QStringList, header);
        QFETCH(QVariantMap, cells);
        QFETCH(bool, cutAfterLast);
        QFETCH(QString, key);
        QFETCH(QVariant, expected);

        QMap<QString, QVariant> overrides;
        for (auto it = cells.begin(); it != cells.end(); ++it)
            overrides.insert(it.key(), it.value());
        Row row = standardRow(header, QStringLiteral("A-1"), overrides);
        if (cutAfterLast)
            while (!row.isEmpty() && !row.last().isValid())
                row.removeLast();
        const QJsonArray records = asJson(ably::parseAblyExcelBytesNow(oneSheet(header, {row})));
        QCOMPARE(records.size(), 1);
        const QJsonObject r = records.first().toObject();
        QVERIFY2(r.contains(key), qPrintable(key));
        QCOMPARE(r.value(key), QJsonValue::fromVariant(expected));
    }

    void recordKeysInOrder() {
        const QStringList header = standardHeader();
        const auto records = ably::parseAblyExcelBytesNow(oneSheet(header, {standardRow(header, "A-1")}));
        const QByteArray json = ably::ablyRecordsJson(records);
        const QStringList keys =
            u("결제일,상품주문번호,주문번호,상품번호,상품명,판매가,판매자 상품코드,옵션 정보,수량,결제액,"
              "쿠폰지원금,적립금지원금,주문자명,수취인명,수취인 연락처,우편번호,배송지 주소,배송 "
              "메모,주문상태")
                .split(',');
        qsizetype at = 0;
        for (const auto& k : keys) {
            const qsizetype next = json.indexOf("\"" + k.toUtf8() + "\":", at);
            QVERIFY2(next > at || (at == 0 && next == 2), qPrintable(k));
            at = next;
        }
        QVERIFY(!json.contains(u("쿠폰소진금액").toUtf8()));
        QVERIFY(!json.contains(u("판매채널").toUtf8()));
        QVERIFY(!json.contains('\n'));
        const QJsonObject r = asJson(records).first().toObject();
        QCOMPARE(r.size(), keys.size());
        QCOMPARE(r.value(u("판매가")).toInteger(), 39900);
        QCOMPARE(r.value(u("상품명")).toString(), u("린넨 셔츠"));
    }

    void files_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");

        const QStringList h = standardHeader();
        QTest::addRow("one sheet") << oneSheet(h, {standardRow(h, "A-1"), standardRow(h, "A-2")})
                                   << u("A-1,A-2");
        QTest::addRow("blank rows skipped")
            << oneSheet(h, {standardRow(h, "A-1"), Row{u("  "), QVariant(), u("")}, standardRow(h, "A-2")})
            << u("A-1,A-2");
        QTest::addRow("rows before the header")
            << write({Sheet{"S",
                            {Row{u("에이블리 전체주문내역")}, Row{}, headerRow(h), standardRow(h, "A-1")}}})
            << u("A-1");
        QTest::addRow("no order number rows skipped")
            << oneSheet(h, {standardRow(h, "A-1", {{u("주문번호"), u(" ")}}), standardRow(h, "A-2")})
            << u("A-2");
        QStringList productOnly = h;
        productOnly.removeAll(u("주문번호"));
        QTest::addRow("header by 상품주문번호 only fails the columns")
            << oneSheet(productOnly, {standardRow(productOnly, "A-1")})
            << u("error: ") + ably::missingColumnsRefusal();
        const Sheet first{"first", {headerRow(h), standardRow(h, "A-1")}};
        const Sheet second{"second", {headerRow(h), standardRow(h, "B-1"), standardRow(h, "B-2")}};
        QTest::addRow("two sheets in order") << write({first, second}) << u("A-1,B-1,B-2");
        QTest::addRow("sheet without header skipped")
            << write({Sheet{"memo", {Row{u("메모")}}}, first, Sheet{"empty", {}}}) << u("A-1");
        QStringList missing = h;
        missing.removeAll(u("우편번호"));
        QTest::addRow("third sheet missing columns fails all")
            << write({first, second, Sheet{"bad", {headerRow(missing), standardRow(missing, "C-1")}}})
            << u("error: ") + ably::missingColumnsRefusal();
        QStringList purchase = h;
        purchase.removeAll(u("결제액"));
        QTest::addRow("발주 관리 by its columns") << oneSheet(purchase, {standardRow(purchase, "A-1")})
                                                  << u("error: ") + ably::purchaseSheetRefusal();
        QTest::addRow("no header row") << write({Sheet{"S", {Row{u("a"), u("b")}, Row{1.0, 2.0}}}})
                                       << u("error: ") + ably::noDataRowsMessage();
        QTest::addRow("no order numbers gives none")
            << oneSheet(h, {standardRow(h, "", {{u("상품주문번호"), u("P-1")}})}) << QString();
        QTest::addRow("header only gives none") << oneSheet(h, {}) << QString();
        QTest::addRow("with 56 patched and parsed")
            << withFormat56(oneSheet(h, {standardRow(h, "A-1")}, Options{true, false})) << u("A-1");
        QFile xls(QStringLiteral(ABLY_TEST_DATA "/ably_orders.xls"));
        QVERIFY(xls.open(QIODevice::ReadOnly));
        QTest::addRow(".xls by its signature") << xls.readAll() << u("X-1,X-2");
        QTest::addRow("with 56 and 164")
            << withFormat56(oneSheet(h, {standardRow(h, "A-1")}, Options{true, true}), true) << u("A-1");
    }

    void files() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        QCOMPARE(outcome(bytes), expected);
    }

    void xlsRecords() {
        QFile xls(QStringLiteral(ABLY_TEST_DATA "/ably_orders.xls"));
        QVERIFY(xls.open(QIODevice::ReadOnly));
        const QJsonArray records = asJson(ably::parseAblyExcelBytesNow(xls.readAll()));
        QCOMPARE(records.size(), 2);
        const QJsonObject first = records[0].toObject();
        QCOMPARE(first.value(u("상품번호")).toInteger(), 123456789012);
        QCOMPARE(first.value(u("판매가")).toInteger(), 9900);
        QCOMPARE(first.value(u("결제액")).toInteger(), -3000);
        QCOMPARE(first.value(u("수량")).toInteger(), 2);
        QCOMPARE(first.value(u("결제일")).toString(), u("2026-12-01 10:20:30"));
        const QJsonObject second = records[1].toObject();
        QCOMPARE(second.value(u("판매가")).toInteger(), 39900);
        QCOMPARE(second.value(u("수량")).toInteger(), 1);
        QCOMPARE(second.value(u("배송 메모")).toString(), QString());
    }

    // Cell forms of real writers, read by the reader itself: every empty form is "", never a neighbour's
    // text.
    void cells_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        const auto sst = [](const QByteArray& items, int cells) {
            return handWorkbook(HandWorkbook{items, sstRow(cells)});
        };
        QTest::addRow("empty <t/>") << sst("<si><t>에이블리</t></si><si><t/></si>", 2) << u("에이블리|");
        QTest::addRow("empty <t></t>") << sst("<si><t>9,900</t></si><si><t></t></si>", 2) << u("9,900|");
        QTest::addRow("empty preserved")
            << sst("<si><t>a</t></si><si><t xml:space=\"preserve\"></t></si>", 2) << u("a|");
        QTest::addRow("empty rich run") << sst("<si><t>a</t></si><si><r><t/></r></si>", 2) << u("a|");
        QTest::addRow("empty item") << sst("<si><t>a</t></si><si/><si><t>c</t></si>", 3) << u("a||c");
        QTest::addRow("spaces kept") << sst("<si><t xml:space=\"preserve\">  </t></si>", 1) << u("  ");
        QTest::addRow("rich runs joined")
            << sst("<si><r><t>가</t></r><r><rPr><b/></rPr><t>나</t></r></si>", 1) << u("가나");
        QTest::addRow("phonetic guide left out")
            << sst("<si><t>漢字</t><rPh sb=\"0\" eb=\"2\"><t>かんじ</t></rPh><phoneticPr fontId=\"1\"/></si>",
                   1)
            << u("漢字");
        QTest::addRow("entities and escapes")
            << sst("<si><t>&lt;a&gt; &amp; &#54620;&#xAE00; 줄1_x000D_줄2</t></si>", 1)
            << u("<a> & 한글 줄1\r줄2");
        QTest::addRow("CDATA") << sst("<si><t><![CDATA[<b>굵게</b>]]></t></si>", 1) << u("<b>굵게</b>");

        const auto cells = [](const QByteArray& row) {
            return handWorkbook(HandWorkbook{QByteArray(), row});
        };
        QTest::addRow("inline string")
            << cells(
                   R"(<row r="1"><c r="A1" t="inlineStr"><is><t>인라인</t></is></c><c r="B1" t="inlineStr"><is><t/></is></c></row>)")
            << u("인라인|");
        QTest::addRow("inline rich runs")
            << cells(
                   R"(<row r="1"><c r="A1" t="inlineStr"><is><r><t>가</t></r><r><t>나</t></r></is></c></row>)")
            << u("가나");
        QTest::addRow("formula results")
            << cells(
                   R"(<row r="1"><c r="A1" t="str"><f>B1&amp;"x"</f><v>결과</v></c><c r="B1"><f>1+1</f><v>2</v></c><c r="C1" t="str"><f>""</f><v></v></c></row>)")
            << u("결과|2|");
        QTest::addRow("booleans and errors")
            << cells(
                   R"(<row r="1"><c r="A1" t="b"><v>1</v></c><c r="B1" t="b"><v>0</v></c><c r="C1" t="e"><v>#N/A</v></c></row>)")
            << u("TRUE|FALSE|#N/A");
        QTest::addRow("numbers in full")
            << cells(
                   R"(<row r="1"><c r="A1"><v>123456789012</v></c><c r="B1"><v>1.5</v></c><c r="C1"><v>-3000</v></c></row>)")
            << u("123456789012|1.5|-3000");
        QTest::addRow("no references")
            << cells(
                   R"(<row><c t="inlineStr"><is><t>a</t></is></c><c t="inlineStr"><is><t>b</t></is></c></row><row><c><v>2</v></c></row>)")
            << u("a|b;2");
        QTest::addRow("gaps and valueless cells")
            << cells(R"(<row r="3"><c r="C3" s="1"/><c r="B3"><v>7</v></c><c r="D3"><v>8</v></c></row>)")
            << u("|7||8");
        QTest::addRow("a million comments")
            << cells(QByteArray("<!---->").repeated(1000000) + R"(<row r="1"><c r="A1"><v>1</v></c></row>)")
            << u("1");
        {
            QList<RawEntry> parts = handWorkbookParts(HandWorkbook{QByteArray(), QByteArray()});
            for (auto& e : parts)
                if (e.name.endsWith(QLatin1String("sheet1.xml")))
                    e.data =
                        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"/>)";
            QTest::addRow("a sheet without cells") << rawZip(parts) << QString();
        }
        QTest::addRow("prefixed elements")
            << cells(R"(<x:row r="1"><x:c r="A1" t="inlineStr"><x:is><x:t>접두</x:t></x:is></x:c></x:row>)")
            << u("접두");

        const QByteArray styles =
            R"(<numFmts count="2"><numFmt numFmtId="164" formatCode="yyyy\-mm\-dd hh:mm:ss"/><numFmt numFmtId="165" formatCode="#,##0&quot;원&quot;"/></numFmts>)"
            R"(<cellStyleXfs count="1"><xf numFmtId="14"/></cellStyleXfs>)"
            R"(<cellXfs count="4"><xf numFmtId="0"/><xf numFmtId="164" applyNumberFormat="1"/><xf numFmtId="14"/><xf numFmtId="165"/></cellXfs>)";
        const QByteArray dates =
            R"(<row r="1"><c r="A1" s="1"><v>46358.45833332755</v></c><c r="B1" s="2"><v>46358</v></c>)"
            R"(<c r="C1" s="3"><v>46358</v></c><c r="D1" s="0"><v>46358</v></c><c r="E1" s="1"><v>60</v></c></row>)";
        QTest::addRow("date styles, nearest second")
            << handWorkbook(HandWorkbook{QByteArray(), dates, styles})
            << u("2026-12-02 11:00:00|2026-12-02 00:00:00|46358|46358|1900-02-29 00:00:00");
        QTest::addRow("stored ISO dates")
            << cells(
                   R"(<row r="1"><c r="A1" t="d"><v>2026-12-02T10:59:59.999Z</v></c><c r="B1" t="d"><v>2026-12-02</v></c><c r="C1" t="d"><v>어제</v></c></row>)")
            << u("2026-12-02 11:00:00|2026-12-02 00:00:00|어제");
        QTest::addRow("1904 dates")
            << handWorkbook(HandWorkbook{QByteArray(),
                                         R"(<row r="1"><c r="A1" s="1"><v>44896.458333333336</v></c></row>)",
                                         styles, R"(<workbookPr date1904="1"/>)"})
            << u("2026-12-02 11:00:00");
        QTest::addRow("absolute part names (openpyxl)")
            << handWorkbook(HandWorkbook{"<si><t>절대</t></si>", sstRow(1), styles, QByteArray(), true})
            << u("절대");
    }

    void cells() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        QCOMPARE(cellsOf(bytes), expected);
    }

    // Files written by programs that are not ours (tests/app/data/real_writers/make-fixtures): every field
    // of every record as the rows hold it.
    void realWriters_data() {
        QTest::addColumn<QString>("file");
        for (const char* name : {"openpyxl.xlsx", "xlsxwriter.xlsx", "libreoffice.xlsx", "libreoffice.xls",
                                 "sheetjs.xlsx", "sheetjs.xls"})
            QTest::addRow("%s", name) << QString::fromLatin1(name);
    }

    void realWriters() {
        QFETCH(QString, file);
        QFile expectedFile(QStringLiteral(ABLY_TEST_DATA "/real_writers/expected.json"));
        QVERIFY(expectedFile.open(QIODevice::ReadOnly));
        const QJsonArray expected = QJsonDocument::fromJson(expectedFile.readAll()).array();
        QFile workbook(QStringLiteral(ABLY_TEST_DATA "/real_writers/") + file);
        QVERIFY(workbook.open(QIODevice::ReadOnly));
        QList<ably::AblyOrderRecord> records;
        try {
            records = ably::parseAblyExcelBytesNow(workbook.readAll());
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        const QJsonArray got = asJson(records);
        QCOMPARE(got.size(), expected.size());
        for (qsizetype i = 0; i < got.size(); ++i) {
            const QJsonObject want = expected[i].toObject();
            const QJsonObject have = got[i].toObject();
            QCOMPARE(have.keys(), want.keys());
            for (const QString& key : want.keys())
                QVERIFY2(have.value(key) == want.value(key),
                         qPrintable(QStringLiteral("record %1, %2: %3 instead of %4")
                                        .arg(i)
                                        .arg(key,
                                             QString::fromUtf8(QJsonDocument(QJsonArray{have.value(key)})
                                                                   .toJson(QJsonDocument::Compact)),
                                             QString::fromUtf8(QJsonDocument(QJsonArray{want.value(key)})
                                                                   .toJson(QJsonDocument::Compact)))));
        }
    }

    // LibreOffice's .xls of 400 orders (a string table long enough to continue across records, split inside
    // strings of both widths) gives exactly what openpyxl's .xlsx of the same rows gives.
    void xlsStringTableAcrossRecords() {
        const auto read = [](const char* name) {
            QFile f(QStringLiteral(ABLY_TEST_DATA "/real_writers/") + QLatin1String(name));
            if (!f.open(QIODevice::ReadOnly))
                qFatal("missing fixture %s", name);
            return ably::parseAblyExcelBytesNow(f.readAll());
        };
        const auto xls = read("many_strings.xls");
        const auto xlsx = read("many_strings.xlsx");
        QCOMPARE(xls.size(), 400);
        QCOMPARE(xls, xlsx);
    }

    // Damaged and hostile files: the seller's refusal, and a bound on what was unpacked to find out.
    void hostileFiles_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::addColumn<qint64>("maxInflated");

        const QStringList h = standardHeader();
        QByteArray rows = "<row r=\"1\">";
        for (int i = 0; i < 4; ++i)
            rows += "<c r=\"" + QByteArray(1, char('A' + i)) + "1\" t=\"inlineStr\"><is><t>" + h[i].toUtf8() +
                    "</t></is></c>";
        rows += "</row><row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"A99\" t=\"s\"><v>0</v></c></row>";
        const QList<RawEntry> parts = handWorkbookParts(HandWorkbook{"<si><t>x</t></si>", rows});
        const QString damaged = ably::unreadableFileMessage();
        const QString sheet = QStringLiteral("xl/worksheets/sheet1.xml");
        QTest::addRow("sheet ends inside <c r")
            << cutEntry(parts, sheet, "<c r") << damaged << qint64(1 << 20);
        QTest::addRow("sheet ends inside <row r")
            << cutEntry(parts, sheet, "<row r=\"2\"") << damaged << qint64(1 << 20);
        QTest::addRow("sheet ends inside <c r=\"A99\" t")
            << cutEntry(parts, sheet, "<c r=\"A99\" t") << damaged << qint64(1 << 20);
        QTest::addRow("sheet ends after a row")
            << cutEntry(parts, sheet, "</row>") << damaged << qint64(1 << 20);

        QList<RawEntry> wrongCrc = parts;
        for (auto& e : wrongCrc)
            if (e.name == sheet)
                e.crc = 0x12345678;
        QTest::addRow("sheet with a wrong CRC") << rawZip(wrongCrc) << damaged << qint64(1 << 20);

        // Styles that declare a few bytes and inflate to 64 MB: unpacking stops at what was declared.
        QList<RawEntry> lying = parts;
        lying.append({QStringLiteral("xl/styles.xml"), QByteArray(64 << 20, ' '), true, 1000});
        QTest::addRow("styles that inflate past their size") << rawZip(lying) << damaged << qint64(1 << 20);

        // Styles that truly are 64 MB, above this test's limit of 8 MB per entry: refused before any of it is
        // unpacked, also by the style repair.
        QList<RawEntry> bomb = parts;
        bomb.append({QStringLiteral("xl/styles.xml"),
                     QByteArray("<styleSheet numFmtId=\"56\">") + QByteArray(64 << 20, ' ')});
        QTest::addRow("styles bomb") << rawZip(bomb) << ably::unpackedTooLargeMessage() << qint64(1 << 20);

        QTest::addRow("not a spreadsheet") << QByteArray("hello, not a workbook") << damaged << qint64(0);
        QTest::addRow("zip without workbook")
            << rawZip({RawEntry{QStringLiteral("readme.txt"), "hello"}}) << damaged << qint64(1 << 20);
    }

    void hostileFiles() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QFETCH(qint64, maxInflated);
        xlsx::ReadLimits limits;
        limits.maxEntryBytes = 8 << 20;
        const qint64 before = xlsx::inflatedOnThisThread();
        QString got;
        try {
            ably::parseAblyExcelBytesNow(bytes, nullptr, limits);
            got = QStringLiteral("records");
        } catch (const std::exception& e) {
            got = QString::fromUtf8(e.what());
        }
        QCOMPARE(got, message);
        QVERIFY2(xlsx::inflatedOnThisThread() - before <= maxInflated,
                 qPrintable(QString::number(xlsx::inflatedOnThisThread() - before)));
    }

    void brokenFiles_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QStringList h = standardHeader();
        const QByteArray good = oneSheet(h, {standardRow(h, "A-1")});
        QTest::addRow("not a zip") << QByteArray("this is not a spreadsheet at all");
        QTest::addRow("empty") << QByteArray();
        QTest::addRow("truncated zip") << good.left(good.size() / 2);
        QTest::addRow("zip without workbook") << replaceEntry(good, "xl/workbook.xml", "<broken");
        QByteArray garbled = good;
        for (qsizetype i = garbled.size() / 3; i < garbled.size() / 3 + 64; ++i)
            garbled[i] = char(garbled[i] ^ 0x5a);
        QTest::addRow("garbled middle") << garbled;
        // A directory that declares an entry of 2.4 GB in a file of a few KB (found by fuzzing).
        QByteArray huge = good;
        const qsizetype central = huge.indexOf("PK\x01\x02");
        QVERIFY(central > 0);
        huge[central + 20] = char(0x4f);
        huge[central + 21] = char(0x00);
        huge[central + 22] = char(0x00);
        huge[central + 23] = char(0x8f);
        QTest::addRow("entry larger than the file") << huge;
        QFile overrun(QStringLiteral(ABLY_TEST_DATA "/xls_reader_overrun.xls"));
        QVERIFY(overrun.open(QIODevice::ReadOnly));
        QTest::addRow("xls that overruns the BIFF reader") << overrun.readAll();
        QTest::addRow("xls signature, no workbook") << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"
                                                                  "garbage",
                                                                  15);
    }

    // A broken file ends in an error text, never a crash or a record.
    void brokenFiles() {
        QFETCH(QByteArray, bytes);
        const QString got = outcome(bytes);
        QVERIFY2(got.startsWith(u("error: ")) && got.size() > 7, qPrintable(got));
    }

    // The .xls reader's process failing in any way is an error text, never a crash here.
    void xlsReaderProcessFails() {
        QFile xls(QStringLiteral(ABLY_TEST_DATA "/ably_orders.xls"));
        QVERIFY(xls.open(QIODevice::ReadOnly));
        const QByteArray bytes = xls.readAll();
        // A reader that ends without rows is a file we could not read; one that cannot start is our fault.
        qputenv("ZORV_XLS_READER", "/bin/false");
        QCOMPARE(outcome(bytes), u("error: ") + ably::unreadableFileMessage());
        qputenv("ZORV_XLS_READER", "/nonexistent/zorv-xls-reader");
        const QString got = outcome(bytes);
        QVERIFY2(got.startsWith(u("error: xls: ")), qPrintable(got));
        qunsetenv("ZORV_XLS_READER");
        QCOMPARE(outcome(bytes), u("X-1,X-2"));
    }

    void repair() {
        const QStringList h = standardHeader();
        const QByteArray plain = oneSheet(h, {standardRow(h, "A-1")}, Options{true, false});
        QVERIFY(entry(plain, "xl/styles.xml").contains("numFmtId=\"164\""));
        // No 56: the very same bytes come back.
        const QByteArray same = ably::_patchAblyExcelBytes(plain);
        QCOMPARE(same, plain);
        QCOMPARE(same.constData(), plain.constData());

        const QByteArray with56 = withFormat56(plain);
        QVERIFY(entry(with56, "xl/styles.xml").contains("numFmtId=\"56\""));
        QTest::ignoreMessage(QtDebugMsg,
                             u("🛠️ 에이블리 엑셀 포맷 호환성 자동 패치 완료!").toUtf8().constData());
        const QByteArray patched = ably::_patchAblyExcelBytes(with56);
        QVERIFY(patched != with56);
        const QByteArray styles = entry(patched, "xl/styles.xml");
        QVERIFY(!styles.contains("numFmtId=\"56\""));
        QCOMPARE(styles.count("numFmtId=\"164\""), entry(with56, "xl/styles.xml").count("numFmtId=\"56\""));
        // Every other part is the same after the repair.
        for (const char* part :
             {"xl/worksheets/sheet1.xml", "xl/workbook.xml", "[Content_Types].xml", "xl/sharedStrings.xml"})
            QCOMPARE(entry(patched, part), entry(with56, part));

        // Not a zip: a warning line, the input back.
        QTest::ignoreMessage(QtDebugMsg,
                             QRegularExpression(u("^⚠️ 엑셀 호환성 패치 중 문제 발생 \\(원본 진행\\): .+")));
        const QByteArray junk("junk bytes");
        QCOMPARE(ably::_patchAblyExcelBytes(junk), junk);

        // Styles that are not UTF-8 are left alone.
        const QByteArray badText =
            replaceEntry(with56, "xl/styles.xml", QByteArray("<styleSheet numFmtId=\"56\" \xff\xfe/>"));
        QTest::ignoreMessage(
            QtDebugMsg, QRegularExpression(u("^⚠️ 엑셀 호환성 패치 중 문제 발생 \\(원본 진행\\): .*UTF-8.*")));
        QCOMPARE(ably::_patchAblyExcelBytes(badText), badText);
    }

    void parseErrorLogged() {
        // Not a zip: refused by the size check before the repair would look at it.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(u("^❌ 에이블리 엑셀 파싱 에러: .+")));
        QCOMPARE(outcome("nope"), u("error: ") + ably::unreadableFileMessage());
    }

    void limits() {
        const QStringList h = standardHeader();
        QList<Row> rows;
        for (int i = 0; i < 30; ++i)
            rows << standardRow(h, QStringLiteral("A-%1").arg(i));
        const QByteArray bytes = oneSheet(h, rows);
        xlsx::ReadLimits limits;
        limits.maxRows = 10;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, ably::parseAblyExcelBytesNow(bytes, nullptr, limits));
        limits = {};
        limits.maxFileBytes = bytes.size() - 1;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, ably::parseAblyExcelBytesNow(bytes, nullptr, limits));
        limits = {};
        limits.maxEntryBytes = 1000;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, ably::parseAblyExcelBytesNow(bytes, nullptr, limits));
        QCOMPARE(ably::parseAblyExcelBytesNow(bytes).size(), 30);
    }

    void parseOnWorker() {
        const QStringList h = standardHeader();
        QList<Row> rows;
        for (int i = 0; i < 500; ++i)
            rows << standardRow(h, QStringLiteral("A-%1").arg(i));
        auto control = std::make_shared<ably::ParseControl>();
        const auto records = awaitTask(ably::parseAblyExcelBytes(oneSheet(h, rows), control));
        QCOMPARE(records.size(), 500);
        for (int i = 0; i < 500; ++i)
            QCOMPARE(records[i].orderNumber, QStringLiteral("A-%1").arg(i)); // rows keep their order
        QCOMPARE(control->percent.load(), 100);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(ably::parseAblyExcelBytes(QByteArray("x"))));
    }

    void upload_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("hang");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<QString>("bar"); // "" for none
        QTest::addRow("200") << 200 << QByteArray("{}") << false << true << QString();
        QTest::addRow("201") << 201 << QByteArray("{}") << false << true << QString();
        QTest::addRow("202 with message")
            << 202 << QByteArray(R"({"message":"일부만 반영"})") << false << false << u("일부만 반영");
        QTest::addRow("202 without message")
            << 202 << QByteArray("{}") << false << false << u("주문 업로드에 실패했습니다.");
        QTest::addRow("500") << 500 << QByteArray(R"({"message":"x"})") << false << false
                             << u("주문을 서버에 반영하는 중 오류가 발생했습니다.");
        QTest::addRow("time-out: unknown")
            << 200 << QByteArray("{}") << true << false << unknownOutcomeText();
    }

    void upload() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, hang);
        QFETCH(bool, expected);
        QFETCH(QString, bar);
        Response r = Response::text(status, body, "application/json");
        r.hang = hang;
        backend->on("POST", "/service/ably/upload-order", r);
        const QStringList h = standardHeader();
        const auto records =
            ably::parseAblyExcelBytesNow(oneSheet(h, {standardRow(h, "A-1"), standardRow(h, "A-2")}));
        QWidget* screen = new QWidget(root);
        GlobalLoading* loading = GlobalLoading::of(screen);
        QVERIFY(loading);
        bool sawOverlay = false;
        connect(loading, &GlobalLoading::changed, this, [&] { sawOverlay |= loading->isLoading(); });
        // The real limit is minutes; a silent backend is given half a second here.
        const RequestOptions options{2000, hang ? 500 : ably::uploadTimeoutMs};
        const bool ok = awaitTask(ably::uploadAblyOrders(screen, records, options));
        QCOMPARE(ok, expected);
        QVERIFY(sawOverlay);
        QVERIFY(!loading->isLoading());
        const auto sent = backend->requestsTo("/service/ably/upload-order");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().body, ably::ablyRecordsJson(records));
        QCOMPARE(sent.first().json().toArray().size(), 2);
        NotificationBar* b = NotificationBar::of(root);
        if (bar.isEmpty()) {
            QVERIFY(!b || !b->isShowing());
        } else {
            QVERIFY(b && b->isShowing());
            QCOMPARE(b->text(), bar);
            QCOMPARE(b->kind(), hang ? Kind::warning : Kind::error);
        }
    }

    void uploadAfterScreenClosed() {
        Response r = Response::text(500, "{}", "application/json");
        r.delayMs = 300;
        backend->on("POST", "/service/ably/upload-order", r);
        QPointer<QWidget> screen = new QWidget(root);
        GlobalLoading* loading = GlobalLoading::of(screen);
        QTimer::singleShot(50, root, [screen] { delete screen.data(); });
        QVERIFY(!awaitTask(ably::uploadAblyOrders(screen, {ably::AblyOrderRecord{}})));
        QVERIFY(!screen);
        QVERIFY(!loading->isLoading());
        NotificationBar* b = NotificationBar::of(root);
        QVERIFY(!b || !b->isShowing());
    }

    // The dialog over the fake backend: drop a file, read the preview, send it.
    void dialog() {
        backend->on("GET", "/service/order/reload", Response::json(200, QJsonObject{}));
        backend->on("GET", "/service/stock", Response::json(200, QJsonObject{}));
        auto* page = new QWidget(root);
        auto* logic = new OrderLogic(root);
        QPointer<AblyImportDialog> dialog = AblyImportDialog::open(logic, page);
        ModalHost* host = ModalHost::of(page);
        QVERIFY(host);
        QCOMPARE(host->count(), 1);
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->size(), QSize(650, 520));
        QCOMPARE(dialog->dropZone()->height(), 130);
        QCOMPARE(dialog->dropZone()->headline(), u("전체주문내역 엑셀을 드래그하거나 클릭하여 업로드하세요"));
        QCOMPARE(dialog->dropZone()->detail(), u("지원 형식: '전체주문내역' 양식 (.xlsx)"));
        QVERIFY(dialog->placeholder()->isVisible());
        QCOMPARE(dialog->placeholder()->text(), u("엑셀 파일을 업로드하면 파싱된 내용이 여기에 표시됩니다."));
        QVERIFY(!dialog->readyTag()->isVisible());
        QVERIFY(!dialog->uploadButton()->isEnabled());

        // Drag over and away, then drop.
        QTemporaryDir dir;
        const QString path = dir.filePath(u("전체주문내역_1215.xlsx"));
        const QStringList h = standardHeader();
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(
                withFormat56(oneSheet(h, {standardRow(h, "A-1"), standardRow(h, "A-2", {{u("수량"), 3.0}})},
                                      Options{true, false})));
        }
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path), QUrl::fromLocalFile(dir.filePath("second.xlsx"))});
        AblyDropZone* zone = dialog->dropZone();
        const QPoint at = zone->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(zone, &enter);
        QVERIFY(zone->isDragging());
        QDragLeaveEvent leave;
        QApplication::sendEvent(zone, &leave);
        QVERIFY(!zone->isDragging());
        QApplication::sendEvent(zone, &enter);
        QSignalSpy parsed(dialog.data(), &AblyImportDialog::parseFinished);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(zone, &drop);
        QVERIFY(!zone->isDragging());
        QTRY_COMPARE(parsed.count(), 1);

        QCOMPARE(dialog->fileName(), u("전체주문내역_1215.xlsx"));
        QCOMPARE(zone->headline(), u("업로드된 파일: 전체주문내역_1215.xlsx"));
        QCOMPARE(zone->detail(), u("총 2건의 주문 데이터가 파싱되었습니다."));
        QVERIFY(dialog->readyTag()->isVisible());
        QCOMPARE(dialog->readyTag()->text(), u("총 2건 업로드 준비 완료"));
        QVERIFY(dialog->previewList()->isVisible());
        QCOMPARE(dialog->previewList()->model()->rowCount(), 2);
        QVERIFY(dialog->uploadButton()->isEnabled());
        const auto& second = dialog->records().at(1);
        QCOMPARE(AblyImportDialog::rowTitle(second), u("[주문번호: A-2] 린넨 셔츠"));
        QCOMPARE(AblyImportDialog::rowSubtitle(second),
                 u("옵션: 블랙 / M | 수량: 3개 | 수취인: 이수취 (010-3333-4444)"));
        QCOMPARE(second.orderStatus, u("배송준비중"));
        const QString shown = dialog->previewList()->model()->index(1, 0).data().toString();
        QVERIFY(shown.startsWith(u("[주문번호: A-2]")));

        // Refusals and failures keep the earlier parse.
        awaitTask(dialog->processFile(QByteArray("whatever"), u("에이블리 발주 관리.xlsx")));
        QCOMPARE(NotificationBar::of(root)->text(), u("❌ [업로드 차단] '발주 관리' 엑셀은 지원하지 "
                                                      "않습니다.\n'전체주문내역' 엑셀을 업로드해 주세요."));
        QCOMPARE(NotificationBar::of(root)->kind(), Kind::error);
        QVERIFY(dialog->uploadButton()->isEnabled());
        // Chosen from disk, the file is read first: the refusal still leaves the parse ready to send.
        QTemporaryDir refusedDir;
        const QString refusedPath = refusedDir.filePath(u("에이블리 발주 관리.xlsx"));
        {
            QFile refused(refusedPath);
            QVERIFY(refused.open(QIODevice::WriteOnly));
            refused.write("whatever");
        }
        NotificationBar::removeCurrent(root);
        awaitTask(dialog->openPath(refusedPath));
        QCOMPARE(NotificationBar::of(root)->kind(), Kind::error);
        QCOMPARE(dialog->records().size(), 2);
        QVERIFY(dialog->uploadButton()->isEnabled());
        awaitTask(dialog->processFile(QByteArray("not a spreadsheet"), u("orders.xlsx")));
        QCOMPARE(NotificationBar::of(root)->kind(), Kind::error);
        QVERIFY(!NotificationBar::of(root)->text().isEmpty());
        awaitTask(dialog->processFile(oneSheet(h, {standardRow(h, "")}), u("empty.xlsx")));
        QCOMPARE(NotificationBar::of(root)->text(), u("주문 내역이 없는 엑셀 파일입니다."));
        QCOMPARE(NotificationBar::of(root)->kind(), Kind::warning);
        QStringList purchase = h;
        purchase.removeAll(u("결제액"));
        awaitTask(dialog->processFile(oneSheet(purchase, {standardRow(purchase, "A-9")}), u("orders.xlsx")));
        QCOMPARE(NotificationBar::of(root)->text(), ably::purchaseSheetRefusal());
        QCOMPARE(dialog->records().size(), 2);
        QCOMPARE(dialog->fileName(), u("전체주문내역_1215.xlsx"));
        QVERIFY(dialog->uploadButton()->isEnabled());

        // A failed upload keeps the dialog and its records.
        backend->on("POST", "/service/ably/upload-order", Response::json(500, QJsonObject{}));
        awaitTask(dialog->submit());
        QVERIFY(dialog);
        QCOMPARE(host->count(), 1);
        QCOMPARE(dialog->records().size(), 2);
        QCOMPARE(NotificationBar::of(root)->text(), u("주문을 서버에 반영하는 중 오류가 발생했습니다."));
        QVERIFY(dialog->uploadButton()->isEnabled());

        // Success closes it, says so, and reloads the orders without waiting.
        backend->clearRequests();
        backend->on("POST", "/service/ably/upload-order", Response::json(200, QJsonObject{{"result", true}}));
        QTest::mouseClick(dialog->uploadButton(), Qt::LeftButton);
        QTRY_VERIFY(!dialog);
        QCOMPARE(host->count(), 0);
        QCOMPARE(NotificationBar::of(root)->text(), u("에이블리 주문 엑셀 데이터가 서버에 반영되었습니다."));
        QCOMPARE(NotificationBar::of(root)->kind(), Kind::success);
        QCOMPARE(backend->requestsTo("/service/ably/upload-order").size(), 1);
        QCOMPARE(backend->requestsTo("/service/ably/upload-order").first().json().toArray().size(), 2);
        QTRY_COMPARE(backend->requestsTo("/service/order/reload").size(), 1);
        QVERIFY(!GlobalLoading::of(root)->isLoading());
    }

    // A click on the drop zone opens the file dialog; a cancelled choice changes nothing.
    void pickFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u("주문.xlsx"));
        const QStringList h = standardHeader();
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(oneSheet(h, {standardRow(h, "P-1")}));
        }
        auto* page = new QWidget(root);
        QPointer<AblyImportDialog> dialog = AblyImportDialog::open(new OrderLogic(root), page);
        QTRY_VERIFY(dialog->isVisible());
        int asked = 0;
        QString answer;
        dialog->setFilePicker([&] {
            ++asked;
            return answer;
        });
        QTest::mouseClick(dialog->dropZone(), Qt::LeftButton);
        QTRY_COMPARE(asked, 1);
        QVERIFY(!dialog->isParsed());
        answer = path;
        QSignalSpy parsed(dialog.data(), &AblyImportDialog::parseFinished);
        QTest::mouseClick(dialog->dropZone(), Qt::LeftButton);
        QTRY_COMPARE(parsed.count(), 1);
        QCOMPARE(asked, 2);
        QCOMPARE(dialog->fileName(), u("주문.xlsx"));
        QCOMPARE(dialog->records().size(), 1);
        // A file that went away before it was read: a red bar, the earlier parse kept.
        answer = dir.filePath(u("gone.xlsx"));
        QTest::mouseClick(dialog->dropZone(), Qt::LeftButton);
        QTRY_VERIFY(NotificationBar::of(root) && NotificationBar::of(root)->isShowing());
        QCOMPARE(NotificationBar::of(root)->kind(), Kind::error);
        QCOMPARE(dialog->records().size(), 1);
        QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(!dialog);
    }

    // A second file while one is read is ignored; closing mid-parse drops the result.
    void dialogBusy() {
        const QStringList h = standardHeader();
        QList<Row> rows;
        for (int i = 0; i < 3000; ++i)
            rows << standardRow(h, QStringLiteral("A-%1").arg(i));
        const QByteArray big = oneSheet(h, rows);
        auto* page = new QWidget(root);
        QPointer<AblyImportDialog> dialog = AblyImportDialog::open(new OrderLogic(root), page);
        QSignalSpy parsed(dialog.data(), &AblyImportDialog::parseFinished);
        runDetached(dialog->processFile(big, u("first.xlsx")), u("test"));
        QVERIFY(dialog->isBusy());
        QVERIFY(dialog->dropZone()->headline().startsWith(u("엑셀 파일을 읽는 중... ")));
        awaitTask(dialog->processFile(oneSheet(h, {standardRow(h, "B-1")}), u("second.xlsx")));
        QTRY_COMPARE(parsed.count(), 1);
        QCOMPARE(dialog->fileName(), u("first.xlsx"));
        QCOMPARE(dialog->records().size(), 3000);

        runDetached(dialog->processFile(big, u("again.xlsx")), u("test"));
        QVERIFY(dialog->isBusy());
        QTest::mouseClick(dialog->closeTextButton(), Qt::LeftButton);
        QTRY_VERIFY(!dialog);
        QTest::qWait(300); // the worker finishes; nothing touches the closed dialog
        QCOMPARE(ModalHost::of(page)->count(), 0);
    }
};

QTEST_MAIN(TstAblyImport)
#include "tst_ably_import.moc"
