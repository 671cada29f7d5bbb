/*
 * Drives the Ably import end to end: spreadsheets built in memory go through the import dialog to
 * a running service, and the orders read back are compared with the rows written. initTestCase
 * starts the service and a first window. One test works on an OrderLogic directly, imports the
 * same bytes twice and compares the resulting lines; the other opens a window of its own and
 * clicks through the orders page. Qt Test runs the slots in the order declared, so the page test
 * meets the first test's orders on the service and looks for a product name and order numbers of
 * its own.
 */
#include "../app/ably_fixture.h"
#include "await_task.h"
#include "core/global/auth_service.h"
#include "core/global/global_loading.h"
#include "core/global/navigator.h"
#include "core/ui/modal_host.h"
#include "core/ui/notification_bar.h"
#include "core/ui/record_list_view.h"
#include "e2e_session.h"
#include "features/home/home_logic.h"
#include "features/home/home_page.h"
#include "features/home/page_registry.h"
#include "features/order/ably_import_dialog.h"
#include "features/order/order_logic.h"
#include "features/order/order_page.h"
#include "features/order/product_order_view.h"
#include "features/order/whole_order_view.h"
#include "my_app.h"
#include "server_process.h"
#include "test_app.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace ably_fixture;

namespace {
// Decodes the literal as UTF-8, whatever the system's 8-bit encoding, so the Korean headers and
// texts compare equal to what the application shows.
QString u(const char* text) {
    return QString::fromUtf8(text);
}
} // namespace

// The real service and the real dialog: an Ably file imported, the orders read again show its lines under
// "ably" with the service's states, and the same file imported twice adds nothing.
class TstAblyFlow : public QObject {
    Q_OBJECT

    ServerProcess server;
    // Parent of the OrderLogic and of the pages made in importOnce, so deleting it in
    // cleanupTestCase also ends what a failed check left behind.
    QPointer<MyApp> root;

    // product_order_no → product_order_status of the ably lines in the orders answer.
    static QMap<QString, QString> ablyLines(const QJsonValue& answer) {
        // Takes the answer with or without a "data" object around it; an answer that is no object
        // gives an empty map.
        const QJsonObject top = answer.toObject();
        const QJsonObject data = top.contains("data") ? top.value("data").toObject() : top;
        // Keyed by line number: a number that occurs twice keeps its last status, so the size
        // counts distinct numbers.
        QMap<QString, QString> lines;
        for (const QJsonValue& order : data.value("ably").toArray())
            for (const QJsonValue& line : order.toObject().value("products").toArray())
                lines.insert(line.toObject().value("product_order_no").toString(),
                             line.toObject().value("product_order_status").toString());
        return lines;
    }

    // Takes the file through the dialog as far as the reloaded orders; on return logic->data() can
    // be compared. It expects a file of three records.
    void importOnce(OrderLogic* logic, const QByteArray& bytes) {
        auto* page = new QWidget(root);
        // The QPointer turns null when the dialog is destroyed, which is how the wait below learns
        // that the upload has ended.
        QPointer<AblyImportDialog> dialog = AblyImportDialog::open(logic, page);
        awaitTask(dialog->processFile(bytes, u("전체주문내역.xlsx")));
        QCOMPARE(dialog->records().size(), 3);
        // Listening starts before the click, so a reload that finishes while the dialog is still
        // closing is counted too.
        QSignalSpy changed(logic, &OrderLogic::changed);
        QTest::mouseClick(dialog->uploadButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, 30000);
        QCOMPARE(NotificationBar::of(root)->text(), u("에이블리 주문 엑셀 데이터가 서버에 반영되었습니다."));
        QTRY_VERIFY_WITH_TIMEOUT(changed.count() >= 1, 30000); // the reload nobody waited for
        QVERIFY(!GlobalLoading::of(root)->isLoading());
        // Each import gets a fresh page; dropping it here leaves nothing of the first round for
        // the second.
        delete page;
    }

private slots:
    void initTestCase() {
        const QString failure = e2e_session::startRegistered(server, QStringLiteral("ably01"));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        root = test_app::makeRoot(1280, 860);
    }

    void cleanupTestCase() { delete root; }

    void importShowsAblyOrdersAndReimportAddsNothing() {
        const QStringList h = standardHeader();
        // Three orders that differ in status, so the service's mapping is checked for three
        // states: the first keeps the status standardRow gives it, the others override theirs.
        const QByteArray file = withFormat56(
            write({Sheet{u("전체주문내역"),
                         {headerRow(h), standardRow(h, u("E2E-1")),
                          standardRow(h, u("E2E-2"),
                                      {{u("주문상태"), u("배송중")}, {u("옵션정보"), u("아이보리 / S")}}),
                          standardRow(h, u("E2E-3"), {{u("주문상태"), u("구매확정")}, {u("수량"), 2.0}})}}},
                  Options{true, false}));
        auto* logic = new OrderLogic(root);
        importOnce(logic, file);
        const QMap<QString, QString> lines = ablyLines(logic->data());
        // The service's line numbers are the order numbers with "-P" added, as the lookups below
        // expect: E2E-1 becomes E2E-1-P.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.value(u("E2E-1-P")), u("PAYED"));
        QCOMPARE(lines.value(u("E2E-2-P")), u("DELIVERING"));
        QCOMPARE(lines.value(u("E2E-3-P")), u("PURCHASE_DECIDED"));

        importOnce(logic, file);
        // Compares whole maps, so a new line, a lost line or a changed status would each fail.
        QCOMPARE(ablyLines(logic->data()), lines);
    }

    // The way a seller goes: the orders page's "에이블리 주문", a file chosen in the dialog, "주문 반영하기";
    // then both order views list the new Ably orders without anything else pressed.
    void importFromOrdersPage() {
        const QStringList h = standardHeader();
        // A product number of its own: Ably lines of one product number are one product.
        const QMap<QString, QVariant> knit{{u("상품번호"), u("67890")},
                                           {u("상품명"), u("에이블리 페이지 니트")},
                                           {u("옵션정보"), u("그레이 / L")},
                                           {u("주문상태"), u("결제완료")}};
        // Same product number and option as the first row, with only the quantity set to 2; the
        // product view should therefore join both rows in one card.
        QMap<QString, QVariant> second = knit;
        second.insert(u("수량"), 2.0);
        QTemporaryDir dir;
        const QString path = dir.filePath(u("전체주문내역_1215.xlsx"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(withFormat56(write(
            {Sheet{u("전체주문내역"),
                   {headerRow(h), standardRow(h, u("PAGE-1"), knit), standardRow(h, u("PAGE-2"), second)}}},
            Options{true, false})));
        // Closing flushes the buffered bytes; the dialog opens the file by its path later and
        // needs it complete.
        out.close();

        QPointer<MyApp> window = test_app::makeRoot(1400, 900);
        auto* home = new HomePage();
        window->navigator()->replaceAll(home);
        // The page is changed after the first load, so the orders page starts from loaded data.
        QTRY_VERIFY_WITH_TIMEOUT(home->isInitialized(), 30000);
        home->homeLogic()->changePage(pageIndex(PageId::order));
        auto* page = qobject_cast<OrderPage*>(home->pages()->currentWidget());
        QVERIFY(page);
        // Counts cards by product name; each comparison adds 0 or 1. It reads the view anew on
        // each call, so it can be polled.
        const auto knitCards = [page] {
            int n = 0;
            for (const auto& card : page->productOrderView()->cards())
                n += card.name == u("에이블리 페이지 니트");
            return n;
        };
        // Nothing of this product may be there yet, or the checks after the import would prove
        // nothing.
        QCOMPARE(knitCards(), 0);
        QVERIFY(!page->wholeOrderView()->visibleOrderNumbers().contains(u("PAGE-1")));

        QTest::mouseClick(page->ablyButton(), Qt::LeftButton);
        QPointer<AblyImportDialog> dialog = window->findChild<AblyImportDialog*>();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        // Stands in for the system's file chooser, which a test cannot operate; it must be set
        // before the click on the drop zone asks for a path.
        dialog->setFilePicker([path] { return path; });
        QTest::mouseClick(dialog->dropZone(), Qt::LeftButton);
        // The click returns before the file is parsed, so the records and the file name are read
        // after this wait.
        QTRY_VERIFY_WITH_TIMEOUT(dialog->isParsed(), 30000);
        QCOMPARE(dialog->records().size(), 2);
        QCOMPARE(dialog->fileName(), u("전체주문내역_1215.xlsx"));
        QVERIFY(dialog->uploadButton()->isEnabled());

        QSignalSpy changed(home->orderLogic(), &OrderLogic::changed);
        QTest::mouseClick(dialog->uploadButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, 30000);
        QCOMPARE(NotificationBar::of(window)->text(),
                 u("에이블리 주문 엑셀 데이터가 서버에 반영되었습니다."));
        QTRY_VERIFY_WITH_TIMEOUT(changed.count() >= 1, 30000);
        QTRY_VERIFY(!GlobalLoading::of(window)->isLoading());

        // The per-option view: one card for the knit, its option ordered 1 + 2.
        QTRY_COMPARE(knitCards(), 1);
        for (const auto& card : page->productOrderView()->cards()) {
            if (card.name != u("에이블리 페이지 니트"))
                continue;
            QCOMPARE(card.options.size(), 1);
            QVERIFY2(card.options.first().text.contains(u("그레이 / L")),
                     qPrintable(card.options.first().text));
            // QCOMPARE wants the same type on both sides, hence the qint64 around the expected
            // sum.
            QCOMPARE(card.options.first().ordered, qint64(3));
        }
        // The packing desk lists both orders, also when only Ably is chosen.
        page->tabButton(1)->click();
        WholeOrderView* desk = page->wholeOrderView();
        QTRY_VERIFY(desk->visibleOrderNumbers().contains(u("PAGE-1")));
        QVERIFY(desk->visibleOrderNumbers().contains(u("PAGE-2")));
        desk->setSelectedPlatform(u("ably"));
        QVERIFY(desk->visibleOrderNumbers().contains(u("PAGE-1")));
        QVERIFY(desk->visibleOrderNumbers().contains(u("PAGE-2")));
        // cleanupTestCase deletes the first window, not this one.
        delete window;
    }
};

QTEST_MAIN(TstAblyFlow)
#include "tst_ably_flow.moc"
