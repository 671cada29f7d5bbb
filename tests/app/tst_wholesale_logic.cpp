// Wholesale purchasing without a window: the list model and its completion over the fake backend, the
// selection rules, and the purchase-order spreadsheet read back.
#include "auth_session.h"
#include "await_task.h"
#include "backend_test.h"
#include "core/global/auth_service.h"
#include "domain_test.h"
#include "fake_backend.h"
#include "features/order/order_logic.h"
#include "features/order/product_order_logic.h"
#include "features/wholesale_order/reorder_plan.h"
#include "features/wholesale_order/wholesale_order_logic.h"
#include "features/wholesale_order/wholesale_selection.h"
#include "wholesale_items.h"
#include "xlsx_read_back.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using Response = FakeBackend::Response;
namespace rb = xlsx_read_back;
using namespace wholesale_items;

class TstWholesaleLogic : public BackendTest {
    Q_OBJECT

    void signIn() { auth_session::signIn(backend, QStringLiteral("tok.en.value")); }

private slots:
    void listOperations() {
        WholesaleOrderLogic logic;
        OrderLogic orders;
        QSignalSpy changed(&logic, &Observable::changed);

        logic.addManualOrderItem(item(9, QStringLiteral("수동"), QStringLiteral("단일 상품"), 1));
        QCOMPARE(text(logic.items()), QStringLiteral("9:1"));
        QVERIFY(!logic.productOrderLogic());
        QCOMPARE(changed.count(), 1);

        // generateOrder drops the manual lines; a second one replaces the whole list again.
        logic.generateOrder(items(QStringLiteral("1:3,2:2")), orders.orderLogic());
        QCOMPARE(text(logic.items()), QStringLiteral("1:3,2:2"));
        QCOMPARE(logic.productOrderLogic(), orders.orderLogic());
        logic.generateOrder(items(QStringLiteral("2:5")), orders.orderLogic());
        QCOMPARE(text(logic.items()), QStringLiteral("2:5"));
        QCOMPARE(changed.count(), 3);

        // A listed option by hand: one line more; a tick made at the old quantity turns partial.
        WholesaleSelection selection;
        selection.toggle(logic.items().first());
        QCOMPARE(tickText(selection.state(logic.items().first())), QStringLiteral("ticked"));
        logic.addManualOrderItem(item(2, QStringLiteral("상품2"), QStringLiteral("옵션2"), 1));
        QCOMPARE(text(logic.items()), QStringLiteral("2:6"));
        QCOMPARE(tickText(selection.state(logic.items().first())), QStringLiteral("partial"));
        logic.addManualOrderItem(item(4, QStringLiteral("상품4"), QStringLiteral("옵션4"), 1));
        QCOMPARE(text(logic.items()), QStringLiteral("2:6,4:1"));
        QCOMPARE(changed.count(), 5);

        // Emptying keeps the order-side model.
        logic.clearAllItems();
        QVERIFY(logic.items().isEmpty());
        QCOMPARE(logic.productOrderLogic(), orders.orderLogic());
        QCOMPARE(changed.count(), 6);
    }

    void completion_data() {
        QTest::addColumn<int>("answer"); // 200, 400, or 0 for a service that is gone
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("bar");
        QTest::addRow("2 of 5 leaves 3")
            << 200 << "1:5" << "1:2" << "1:3" << "모든 항목이 완료 처리되었습니다.";
        QTest::addRow("5 of 5 removes the line")
            << 200 << "1:5,2:1" << "1:5" << "2:1" << "모든 항목이 완료 처리되었습니다.";
        QTest::addRow("entries in selection order") << 200 << "1:5,2:3,3:1" << "3:1,1:2,2:3" << "1:3"
                                                    << "모든 항목이 완료 처리되었습니다.";
        QTest::addRow("refused") << 400 << "1:5,2:3" << "1:2" << "1:5,2:3" << "항목 처리에 실패했습니다.";
        QTest::addRow("connection failure")
            << 0 << "1:5,2:3" << "2:3" << "1:5,2:3" << "항목 처리에 실패했습니다.";
    }

    void completion() {
        QFETCH(int, answer);
        QFETCH(QString, list);
        QFETCH(QString, selection);
        QFETCH(QString, after);
        QFETCH(QString, bar);
        signIn();
        backend->on(
            "POST", "/service/stock/backorder/add-bulk",
            Response::json(answer ? answer : 200, QJsonObject{{"message", answer == 400 ? "bad" : "ok"}}));
        backend->on(
            "GET", "/service/stock",
            Response::json(200, QJsonObject{{"backorders",
                                             QJsonArray{QJsonObject{{"option_id", 1}, {"quantity", 2}}}}}));
        domain_test::RecordedFeedback window;
        auto* screen = new QObject();
        OrderLogic orders;
        WholesaleOrderLogic logic;
        logic.generateOrder(items(list), orders.orderLogic());
        QSignalSpy changed(&logic, &Observable::changed);

        // The overlay covers the request with its message.
        bool overlaid = false;
        QString overlayText;
        connect(backend, &FakeBackend::requestReceived, this, [&](const QString& path) {
            if (path == QLatin1String("/service/stock/backorder/add-bulk")) {
                overlaid = window.busy();
                overlayText = window.busyText();
            }
        });
        if (answer == 0)
            backend->close();
        awaitTask(logic.completeOrder(screen, items(selection)));

        QCOMPARE(text(logic.items()), after);
        QCOMPARE(window.text(), bar);
        QVERIFY(!window.busy());
        if (answer == 0)
            return void(delete screen);
        QVERIFY(overlaid);
        QCOMPARE(overlayText, QStringLiteral("완료 처리 중..."));
        QJsonArray entries;
        for (const StockItem& copy : items(selection))
            entries.append(QJsonObject{{"optionId", copy.optionId}, {"quantity", copy.quantity}});
        const auto sent = backend->requestsTo("/service/stock/backorder/add-bulk");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().json(), QJsonValue(QJsonObject{{"items", entries}}));
        // Accepted: the stock is read again and listeners hear once; refused: neither.
        QCOMPARE(backend->requestsTo("/service/stock").size(), answer == 200 ? 1 : 0);
        QCOMPARE(changed.count(), answer == 200 ? 1 : 0);
        if (answer == 200)
            QCOMPARE(text(orders.orderLogic()->backorders()), QStringLiteral("1:2"));
        delete screen;
    }

    void completionWithNothingSelectedDoesNothing() {
        signIn();
        backend->clearRequests();
        domain_test::RecordedFeedback window;
        auto* screen = new QObject();
        OrderLogic orders;
        WholesaleOrderLogic logic;
        logic.generateOrder(items(QStringLiteral("9:1")), orders.orderLogic());
        QSignalSpy changed(&logic, &Observable::changed);
        awaitTask(logic.completeOrder(screen, {}));
        QVERIFY(backend->requests().isEmpty());
        QCOMPARE(changed.count(), 0);
        QCOMPARE(text(logic.items()), QStringLiteral("9:1"));
        QVERIFY(window.shown().isEmpty());
        QVERIFY(!window.busy());
        delete screen;
    }

    void singleProductCompletesByItsOwnId() {
        signIn();
        backend->on("POST", "/service/stock/backorder/add-bulk", Response::json(200, QJsonObject{}));
        backend->on("GET", "/service/stock", Response::json(200, QJsonObject{}));
        domain_test::RecordedFeedback window;
        auto* screen = new QObject();
        OrderLogic orders;
        WholesaleOrderLogic logic;
        logic.generateOrder({}, orders.orderLogic());
        logic.addManualOrderItem(item(731, QStringLiteral("니트"), QStringLiteral("단일 상품"), 1));
        awaitTask(logic.completeOrder(screen, logic.items()));
        QCOMPARE(
            backend->requestsTo("/service/stock/backorder/add-bulk").first().json(),
            QJsonValue(QJsonObject{{"items", QJsonArray{QJsonObject{{"optionId", 731}, {"quantity", 1}}}}}));
        QVERIFY(logic.items().isEmpty());
        delete screen;
    }

    // The service booked the goods while the page went away: the list still drops them and the stock is
    // read again (otherwise they would be ordered twice); only the bar is left out.
    void pageGoneDuringAcceptedCompletion() {
        signIn();
        backend->on("POST", "/service/stock/backorder/add-bulk", Response::json(200, QJsonObject{}, 300));
        backend->on("GET", "/service/stock", Response::json(200, QJsonObject{}));
        domain_test::RecordedFeedback window;
        QPointer<QObject> screen = new QObject();
        OrderLogic orders;
        WholesaleOrderLogic logic;
        logic.generateOrder(items(QStringLiteral("1:5,2:2")), orders.orderLogic());
        QSignalSpy changed(&logic, &Observable::changed);
        connect(backend, &FakeBackend::requestReceived, this, [&](const QString& path) {
            if (path == QLatin1String("/service/stock/backorder/add-bulk"))
                delete screen.data();
        });
        awaitTask(logic.completeOrder(screen, items(QStringLiteral("1:2,2:2"))));
        QVERIFY(!screen);
        QCOMPARE(text(logic.items()), QStringLiteral("1:3"));
        QCOMPARE(backend->requestsTo("/service/stock").size(), 1);
        QCOMPARE(changed.count(), 1);
        QVERIFY(window.shown().isEmpty());
        QVERIFY(!window.busy());
    }

    void addBackorderItemsReportsTheServiceWhateverTheScreen_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("screenGone");
        QTest::addColumn<bool>("result");
        QTest::addRow("200, screen shown") << 200 << false << true;
        QTest::addRow("200, screen gone") << 200 << true << true;
        QTest::addRow("201 is not acceptance") << 201 << false << false;
        QTest::addRow("400, screen gone") << 400 << true << false;
    }

    void addBackorderItemsReportsTheServiceWhateverTheScreen() {
        QFETCH(int, status);
        QFETCH(bool, screenGone);
        QFETCH(bool, result);
        signIn();
        backend->on("POST", "/service/stock/backorder/add-bulk", Response::json(status, QJsonObject{}, 100));
        OrderLogic orders;
        QPointer<QObject> screen = new QObject();
        if (screenGone)
            connect(backend, &FakeBackend::requestReceived, this, [&] { delete screen.data(); });
        const QJsonArray entries{QJsonObject{{"optionId", 1}, {"quantity", 2}}};
        QCOMPARE(awaitTask(orders.orderLogic()->addBackorderItems(screen, entries)) == WriteOutcome::done,
                 result);
        delete screen.data();
    }

    void selection_data() {
        // List: 1 = 4 pieces, 2 = 2 pieces. Steps: tN tick box, -N minus, +N plus, gone1 the list line of 1
        // leaves, clear (초기화).
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("copies");
        QTest::addColumn<QString>("ticks"); // of lines 1 and 2
        QTest::addColumn<bool>("canRaise1");
        QTest::addRow("tick takes the list quantity") << "t1" << "1:4" << "ticked,unticked" << false;
        QTest::addRow("minus makes it partial") << "t1 -1" << "1:3" << "partial,unticked" << true;
        QTest::addRow("plus stops at the list quantity")
            << "t1 -1 +1 +1" << "1:4" << "ticked,unticked" << false;
        QTest::addRow("minus at 1 removes") << "t1 -1 -1 -1 -1" << "" << "unticked,unticked" << false;
        QTest::addRow("pressing a partial tick removes it")
            << "t1 -1 t1" << "" << "unticked,unticked" << false;
        QTest::addRow("copies keep the order ticked") << "t2 t1" << "2:2,1:4" << "ticked,ticked" << false;
        QTest::addRow("no plus once the list line left")
            << "t1 -1 gone1" << "1:3" << "unticked,unticked" << false;
        QTest::addRow("초기화 empties") << "t1 t2 clear" << "" << "unticked,unticked" << false;
    }

    void selection() {
        QFETCH(QString, steps);
        QFETCH(QString, copies);
        QFETCH(QString, ticks);
        QFETCH(bool, canRaise1);
        QList<StockItem> list = items(QStringLiteral("1:4,2:2"));
        const QList<StockItem> lines = list;
        WholesaleSelection s;
        for (const QString& step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (step == QLatin1String("clear"))
                s.clear();
            else if (step == QLatin1String("gone1"))
                list.removeFirst();
            else if (step.startsWith(QLatin1Char('t')))
                s.toggle(lines[step.mid(1).toInt() - 1]);
            else if (step.startsWith(QLatin1Char('-')))
                s.lower(step.mid(1).toLongLong());
            else if (step.startsWith(QLatin1Char('+')))
                s.raise(step.mid(1).toLongLong(), list);
        }
        QCOMPARE(text(s.items()), copies);
        QStringList states;
        for (const StockItem& line : lines)
            states << (list.contains(line) ? tickText(s.state(line)) : QStringLiteral("unticked"));
        QCOMPARE(states.join(QLatin1Char(',')), ticks);
        QCOMPARE(s.canRaise(1, list), canRaise1);
    }

    void grouping() {
        const QList<StockItem> list{item(1, QStringLiteral("나"), QStringLiteral("S"), 1),
                                    item(2, QStringLiteral("가"), QStringLiteral("b"), 1),
                                    item(3, QStringLiteral("가"), QStringLiteral("B"), 1),
                                    item(4, QStringLiteral("Zeta"), QStringLiteral("2"), 1),
                                    item(5, QStringLiteral("가"), QStringLiteral("10"), 1),
                                    item(6, QStringLiteral("alpha"), QStringLiteral("x"), 1)};
        const auto groups = wholesale::groupList(list);
        QStringList names;
        for (const auto& g : groups)
            names << g.productName;
        // Code units: upper-case Latin before lower-case, Latin before Hangul.
        QCOMPARE(names, (QStringList{"Zeta", "alpha", "가", "나"}));
        QCOMPARE(text(groups[2].items), QStringLiteral("5:1,3:1,2:1"));
        QCOMPARE(wholesale::filterGroups(groups, QStringLiteral("ZET")).size(), 1);
        QCOMPARE(wholesale::filterGroups(groups, QStringLiteral("a")).size(), 2);
        QCOMPARE(wholesale::filterGroups(groups, QStringLiteral("없음")).size(), 0);
        // The summary keeps the order ticked.
        const auto summary = wholesale::groupSelection({list[0], list[1], list[3], list[2]});
        QCOMPARE(summary.size(), 3);
        QCOMPARE(summary[0].productName, QStringLiteral("나"));
        QCOMPARE(text(summary[1].items), QStringLiteral("2:1,3:1"));
    }

    void spreadsheet_data() {
        // Selection as name/option/quantity; expected rows from row 4 as name|option|quantity|band, the
        // merges of column A, and the vertical alignment of the first name cell.
        QTest::addColumn<QStringList>("selection");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("merges");
        QTest::addColumn<QString>("nameAlign");
        QTest::addRow("two products, three options")
            << QStringList{"나/S/2", "가/M/1", "가/L/3"}
            << QStringList{"가|L|3|FFFFFFFF", "|M|1|FFFFFFFF", "나|S|2|FFF5F5F5"}
            << QStringList{"A1:C3", "A4:A5"} << "top";
        QTest::addRow("one copy") << QStringList{"니트/단일 상품/1"}
                                  << QStringList{"니트|단일 상품|1|FFFFFFFF"} << QStringList{"A1:C3"}
                                  << "center";
        QTest::addRow("same name, other ids: one group")
            << QStringList{"셔츠/M/1", "바지/L/1", "셔츠/S/4"}
            << QStringList{"바지|L|1|FFFFFFFF", "셔츠|M|1|FFF5F5F5", "|S|4|FFF5F5F5"}
            << QStringList{"A1:C3", "A5:A6"} << "center";
        QTest::addRow("options in code-unit order")
            << QStringList{"가/b/1", "가/a/1", "가/B/1", "가/10/1", "가/2/1"}
            << QStringList{"가|10|1|FFFFFFFF", "|2|1|FFFFFFFF", "|B|1|FFFFFFFF", "|a|1|FFFFFFFF",
                           "|b|1|FFFFFFFF"}
            << QStringList{"A1:C3", "A4:A8"} << "top";
        QTest::addRow("formula-like name stays text")
            << QStringList{"=1+1/=A1/7"} << QStringList{"=1+1|=A1|7|FFFFFFFF"} << QStringList{"A1:C3"}
            << "center";
    }

    void spreadsheet() {
        QFETCH(QStringList, selection);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, merges);
        QFETCH(QString, nameAlign);
        domain_test::RecordedFeedback window;
        auto* screen = new QObject();
        QTemporaryDir dir;
        WholesaleOrderLogic logic;
        QList<StockItem> chosen;
        qint64 id = 1;
        for (const QString& s : selection) {
            const QStringList f = s.split(QLatin1Char('/'));
            chosen << item(id++, f[0], f[1], f[2].toLongLong());
        }
        // The list holds more than the selection: the copy's quantity is what is written.
        QList<StockItem> list = chosen;
        for (StockItem& line : list)
            line.quantity += 5;
        logic.generateOrder(list, nullptr);
        const QString path = dir.filePath(QStringLiteral("거래처/발주서.xlsx"));
        QDir().mkpath(QFileInfo(path).absolutePath());
        logic.setSaveDialog([&](QObject*, const QString&, const QString&, const QString&) { return path; });
        awaitTask(logic.excelOrder(screen, chosen));
        // The folder the user picked, not the one the dialog opened at.
        QCOMPARE(window.text(), QStringLiteral("발주서가 '거래처' 폴더에 성공적으로 저장되었습니다."));
        QCOMPARE(window.shown().last().first, UserFeedback::Kind::success);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const rb::Book book = rb::read(file.readAll());
        QCOMPARE(book.sheetNames, QStringList{QStringLiteral("발주서")});
        const rb::Sheet& sheet = book.sheets.first();
        QCOMPARE(sheet.lastRow, 3 + int(rows.size()));
        QCOMPARE(sheet.merges, merges);
        for (int r = 0; r < rows.size(); ++r) {
            const QStringList want = rows[r].split(QLatin1Char('|'));
            const QString n = QString::number(r + 4);
            const rb::Cell a = sheet.cells.value(QStringLiteral("A") + n);
            const rb::Cell b = sheet.cells.value(QStringLiteral("B") + n);
            const rb::Cell c = sheet.cells.value(QStringLiteral("C") + n);
            QCOMPARE(a.text, want[0]);
            if (!a.text.isEmpty())
                QCOMPARE(a.type, QStringLiteral("s"));
            QCOMPARE(b.text, want[1]);
            QCOMPARE(b.type, QStringLiteral("s"));
            QVERIFY(c.isNumber());
            QCOMPARE(c.text, want[2]);
            for (const rb::Cell& cell : {a, b, c}) {
                const rb::Style& st = book.style(cell);
                QCOMPARE(st.fill, want[3]);
                QCOMPARE(st.borderStyle, QStringLiteral("thin"));
                QCOMPARE(st.borderColor, QStringLiteral("FFD3D3D3"));
                QVERIFY(st.allSidesSame);
            }
            QCOMPARE(book.style(b).hAlign, QStringLiteral("left"));
            QCOMPARE(book.style(b).vAlign, QStringLiteral("center"));
            QCOMPARE(book.style(c).hAlign, QStringLiteral("center"));
            QCOMPARE(book.style(a).hAlign, QStringLiteral("left"));
        }
        QCOMPARE(book.style(sheet.cells.value(QStringLiteral("A4"))).vAlign, nameAlign);
        QVERIFY(sheet.widths.value(1) >= 85 && sheet.widths.value(1) < 86);
        QVERIFY(sheet.widths.value(2) >= 20 && sheet.widths.value(2) < 21);
        QVERIFY(sheet.widths.value(3) >= 12 && sheet.widths.value(3) < 13);
        const rb::Style& title = book.style(sheet.cells.value(QStringLiteral("A1")));
        QCOMPARE(title.fill, QStringLiteral("FFFFD8CE"));
        QCOMPARE(title.fontColor, QStringLiteral("FF000000"));
        QCOMPARE(title.fontSize, 18.0);
        QVERIFY(!title.bold);
        QCOMPARE(title.hAlign, QStringLiteral("center"));
        QCOMPARE(title.vAlign, QStringLiteral("center"));
        QVERIFY(title.borderStyle.isEmpty());
        // The export changes neither list nor selection.
        QCOMPARE(text(logic.items()), text(list));
        delete screen;
    }

    void spreadsheetNameAndTitle() {
        domain_test::RecordedFeedback window;
        auto* screen = new QObject();
        const domain_test::FakeHome home({QStringLiteral("Desktop"), QStringLiteral("Documents")});
        WholesaleOrderLogic logic;
        // The title and the file name read the clock separately.
        QList<QDateTime> times{QDateTime(QDate(2025, 1, 2), QTime(9, 30, 5)),
                               QDateTime(QDate(2025, 1, 2), QTime(9, 31, 7))};
        logic.setClock([&] { return times.takeFirst(); });
        QString title, suggested, filter;
        logic.setSaveDialog([&](QObject*, const QString& t, const QString& s, const QString& f) {
            title = t;
            suggested = s;
            filter = f;
            return s;
        });
        awaitTask(logic.excelOrder(screen, {item(1, QStringLiteral("가"), QStringLiteral("M"), 1)}));
        QCOMPARE(title, QStringLiteral("발주서 엑셀 저장"));
        QCOMPARE(QFileInfo(suggested).fileName(), QStringLiteral("TovinTovin_20250102_093107.xlsx"));
        QVERIFY(QFileInfo(suggested).absoluteDir() == QDir(home.path(QStringLiteral("Desktop"))));
        QVERIFY(filter.contains(QStringLiteral("*.xlsx")));
        QCOMPARE(window.text(), QStringLiteral("발주서가 바탕화면에 성공적으로 저장되었습니다."));
        QFile file(suggested);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(rb::read(file.readAll()).sheets.first().cells.value(QStringLiteral("A1")).text,
                 QStringLiteral("Tovin Tovin (2025-01-02 09:30)"));
        delete screen;
    }

    void spreadsheetOutcomes_data() {
        QTest::addColumn<QString>("case_");
        QTest::addColumn<QString>("bar");
        QTest::addColumn<bool>("dialogOpened");
        QTest::addRow("cancel writes nothing") << "cancel" << "" << true;
        QTest::addRow("unwritable path")
            << "unwritable" << "엑셀 파일을 저장하는 중 오류가 발생했습니다." << true;
        QTest::addRow("empty selection") << "empty" << "선택된 발주 항목이 없습니다." << false;
        QTest::addRow("the writer cannot run")
            << "encoding" << "엑셀 파일을 저장하는 중 오류가 발생했습니다." << false;
    }

    void spreadsheetOutcomes() {
        QFETCH(QString, case_);
        QFETCH(QString, bar);
        QFETCH(bool, dialogOpened);
        domain_test::RecordedFeedback window;
        auto* screen = new QObject();
        QTemporaryDir dir;
        WholesaleOrderLogic logic;
        const QList<StockItem> selection =
            case_ == QLatin1String("empty") ? QList<StockItem>{} : items(QStringLiteral("1:2"));
        logic.generateOrder(items(QStringLiteral("1:5")), nullptr);
        bool opened = false;
        logic.setSaveDialog([&](QObject*, const QString&, const QString&, const QString&) {
            opened = true;
            return case_ == QLatin1String("cancel") ? QString()
                                                    : dir.filePath(QStringLiteral("없는 폴더/x.xlsx"));
        });
        if (case_ == QLatin1String("unwritable"))
            QTest::ignoreMessage(QtDebugMsg,
                                 QRegularExpression(QStringLiteral("^❌ 엑셀 저장 에러: cannot open .+")));
        if (case_ == QLatin1String("encoding")) {
            qputenv("ZORV_XLSX_WRITER", "/nonexistent/zorv-xlsx-writer");
            QTest::ignoreMessage(
                QtDebugMsg, QRegularExpression(
                                QStringLiteral("^❌ 엑셀 저장 에러: 엑셀 데이터 인코딩에 실패했습니다. .+")));
        }
        awaitTask(logic.excelOrder(screen, selection));
        qunsetenv("ZORV_XLSX_WRITER");
        QCOMPARE(opened, dialogOpened);
        QCOMPARE(window.text(), bar);
        if (case_ == QLatin1String("unwritable") || case_ == QLatin1String("encoding"))
            QCOMPARE(window.shown().last().first, UserFeedback::Kind::error);
        if (case_ == QLatin1String("empty"))
            QCOMPARE(window.shown().last().first, UserFeedback::Kind::warning);
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        QCOMPARE(text(logic.items()), QStringLiteral("1:5"));
        delete screen;
    }

    // The need to order: forecast and safety stock less stock, backorders and the list, rounded up.
    void reorderQuantity_data() {
        QTest::addColumn<double>("expected");
        QTest::addColumn<double>("safety");
        QTest::addColumn<qint64>("inventory");
        QTest::addColumn<qint64>("backorder");
        QTest::addColumn<qint64>("onList");
        QTest::addColumn<qint64>("quantity");
        QTest::addRow("nothing held") << 4.2 << 1.3 << qint64(0) << qint64(0) << qint64(0) << qint64(6);
        QTest::addRow("stock and backorders count")
            << 4.2 << 1.3 << qint64(1) << qint64(2) << qint64(0) << qint64(3);
        QTest::addRow("the list counts") << 4.2 << 1.3 << qint64(1) << qint64(2) << qint64(2) << qint64(1);
        QTest::addRow("covered exactly") << 4.0 << 1.0 << qint64(3) << qint64(2) << qint64(0) << qint64(0);
        QTest::addRow("a sliver above a whole unit is not one more")
            << 2.0000001 << 0.0 << qint64(0) << qint64(0) << qint64(0) << qint64(2);
        QTest::addRow("a small need is one unit")
            << 0.3 << 0.0 << qint64(0) << qint64(0) << qint64(0) << qint64(1);
        QTest::addRow("more held than needed")
            << 2.0 << 1.0 << qint64(10) << qint64(0) << qint64(0) << qint64(0);
        QTest::addRow("oversold stock adds to the need")
            << 2.0 << 0.0 << qint64(-2) << qint64(0) << qint64(0) << qint64(4);
    }
    void reorderQuantity() {
        QFETCH(double, expected);
        QFETCH(double, safety);
        QFETCH(qint64, inventory);
        QFETCH(qint64, backorder);
        QFETCH(qint64, onList);
        QFETCH(qint64, quantity);
        reorder::PlanLine line;
        line.optionId = 1;
        line.expected = expected;
        line.safetyStock = safety;
        line.inventory = inventory;
        line.backorder = backorder;
        QCOMPARE(reorder::quantityFor(line, onList), quantity);
    }

    // The plan over the fake service: grouped by product, biggest need first, the list taken off as it
    // changes without a second read; a refusal and a broken answer keep the plan shown before them.
    void reorderPlanLoads() {
        signIn();
        auto line = [](qint64 option, qint64 product, const QString& name, const QString& config,
                       double expected, qint64 inventory) {
            return QJsonObject{{QStringLiteral("optionId"), option},
                               {QStringLiteral("productId"), product},
                               {QStringLiteral("productName"), name},
                               {QStringLiteral("optionConfig"), config},
                               {QStringLiteral("method"), QStringLiteral("ma28")},
                               {QStringLiteral("perWeek"), 4.16},
                               {QStringLiteral("expected"), expected},
                               {QStringLiteral("safetyStock"), 1.0},
                               {QStringLiteral("errorPerWeek"), 1.26},
                               {QStringLiteral("inventory"), inventory},
                               {QStringLiteral("backorder"), 2}};
        };
        const QJsonArray lines{line(11, 1, QStringLiteral("셔츠"), QStringLiteral("블랙 / M"), 4.0, 0),
                               line(21, 2, QStringLiteral("바지"), QStringLiteral("단일 상품"), 9.0, 0),
                               line(12, 1, QStringLiteral("셔츠"), QStringLiteral("화이트 / M"), 2.0, 5)};
        backend->on("GET", QStringLiteral("/service/stock/plan"),
                    Response::json(200, QJsonObject{{QStringLiteral("result"), true},
                                                    {QStringLiteral("data"),
                                                     QJsonObject{{QStringLiteral("items"), lines}}}}));
        ReorderPlan plan;
        plan.setHorizon(3, 4);
        awaitTask(plan.load());
        QCOMPARE(backend->requestsTo(QStringLiteral("/service/stock/plan")).last().query,
                 QStringLiteral("leadTimeDays=3&orderEveryDays=4"));
        QVERIFY(plan.failure().isEmpty());
        QCOMPARE(plan.groups().size(), 2);
        QCOMPARE(plan.groups()[0].productName, QStringLiteral("바지")); // 8 units before 3
        QCOMPARE(plan.groups()[0].rows[0].quantity, qint64(8));
        QCOMPARE(plan.groups()[1].rows.size(), 1); // 화이트 is covered by its stock
        QCOMPARE(plan.groups()[1].rows[0].quantity, qint64(3));
        QCOMPARE(reorder::reasonText(plan.groups()[1].rows[0].line),
                 QStringLiteral("주 4.2개 판매 · 재고 0 · 미송 2"));
        QCOMPARE(reorder::errorText(plan.groups()[1].rows[0].line), QStringLiteral("예측 오차 ±1.3개"));

        QSignalSpy changed(&plan, &Observable::changed);
        plan.setList(items(QStringLiteral("11:3,21:1")));
        QCOMPARE(plan.groups().size(), 1);
        QCOMPARE(plan.groups()[0].rows[0].quantity, qint64(7));
        QCOMPARE(plan.groups()[0].rows[0].onList, qint64(1));
        QCOMPARE(changed.count(), 1);
        plan.setList(items(QStringLiteral("11:3,21:1")));
        QCOMPARE(changed.count(), 1); // the same rows: nothing to draw again
        QCOMPARE(backend->requestsTo(QStringLiteral("/service/stock/plan")).size(), 1);

        backend->on("GET", QStringLiteral("/service/stock/plan"),
                    Response::json(400, QJsonObject{{QStringLiteral("result"), false},
                                                    {QStringLiteral("message"),
                                                     QStringLiteral("리드타임이 올바르지 않습니다.")}}));
        awaitTask(plan.load());
        QCOMPARE(plan.failure(), QStringLiteral("리드타임이 올바르지 않습니다."));
        QCOMPARE(plan.groups().size(), 1);

        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^reorder plan: .*optionId.*")));
        backend->on("GET", QStringLiteral("/service/stock/plan"),
                    Response::json(
                        200, QJsonObject{{QStringLiteral("data"),
                                          QJsonObject{{QStringLiteral("items"),
                                                       QJsonArray{QJsonObject{{QStringLiteral("optionId"),
                                                                               QStringLiteral("11")}}}}}}}));
        awaitTask(plan.load());
        QCOMPARE(plan.failure(), QStringLiteral("발주 추천 응답을 읽을 수 없습니다."));
        QCOMPARE(plan.groups().size(), 1);
        QVERIFY(!plan.isLoading());
    }
};

QTEST_MAIN(TstWholesaleLogic)
#include "tst_wholesale_logic.moc"
