/*
 * Follows an order need from calculation to booking: the needs are handed to the wholesale page,
 * two options are ticked, exported to a spreadsheet and completed. Quantities are captured before
 * the booking and compared afterwards in three places: the service's stock answer, the client's
 * backorders and the lists of needs. The export must come before the completion, because
 * completing empties the selection that both work on. byOption makes the lists comparable by
 * option id, and clickInRow ticks options by mouse.
 */
#include "await_task.h"
#include "core/global/api_client.h"
#include "core/global/auth_service.h"
#include "core/global/navigator.h"
#include "core/ui/notification_bar.h"
#include "core/ui/record_list_model.h"
#include "core/ui/record_list_view.h"
#include "e2e_session.h"
#include "features/home/home_logic.h"
#include "features/home/home_page.h"
#include "features/home/page_registry.h"
#include "features/order/order_logic.h"
#include "features/order/product_order_logic.h"
#include "features/wholesale_order/wholesale_delegates.h"
#include "features/wholesale_order/wholesale_order_logic.h"
#include "features/wholesale_order/wholesale_order_page.h"
#include "my_app.h"
#include "server_process.h"
#include "test_app.h"
#include "xlsx_read_back.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Adds up entries with the same option: quantities 2 and 3 for option 7 become 5. Looking up an
// absent option with value() gives 0, which the final comparisons use.
QHash<qint64, qint64> byOption(const QList<StockItem>& list) {
    QHash<qint64, qint64> out;
    for (const StockItem& i : list)
        out[i.optionId] += i.quantity;
    return out;
}

// visualRect is in viewport coordinates, so the click goes to the viewport and not to the view
// itself. inRow counts from the row's top left corner.
void clickInRow(RecordListView* view, int row, const QPoint& inRow) {
    const QRect r = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.topLeft() + inRow);
}
} // namespace

// The real service with a seeded seller: from the orders' needs to the wholesale page, ticked, written as
// a purchase order and booked as backorders, after which the needs shrink by what was booked.
class TstWholesaleFlow : public QObject {
    Q_OBJECT

    ServerProcess server;

private slots:
    void initTestCase() {
        const QString failure = e2e_session::startSeeded(server, "whs01", 5);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void fromOrdersToBackorders() {
        QPointer<MyApp> root = test_app::makeRoot(1400, 900);
        auto* home = new HomePage();
        root->navigator()->replaceAll(home);
        QTRY_VERIFY_WITH_TIMEOUT(home->isInitialized(), 30000);
        ProductOrderLogic* orders = home->orderLogic()->orderLogic();
        const QList<StockItem> needs = orders->calculateWholesaleOrderItems();
        // Two cards are ticked below, so fewer than two needs would leave the test without its
        // material.
        QVERIFY2(needs.size() >= 2, "the seeded seller has open needs");
        // Existing backorders are recorded because the booking is checked as an increase and not
        // as an absolute number.
        const QHash<qint64, qint64> backordersBefore = byOption(orders->backorders());

        // What the orders page's "도매처 주문" does.
        WholesaleOrderLogic* wholesale = home->wholesaleOrderLogic();
        wholesale->generateOrder(needs, orders);
        home->homeLogic()->changePage(pageIndex(PageId::wholesaleOrder));
        auto* page = qobject_cast<WholesaleOrderPage*>(home->pages()->currentWidget());
        QVERIFY(page);
        // The clicks use the list's on-screen geometry, so the list has to be shown first.
        QTRY_VERIFY(page->listView()->isVisible());
        QCOMPARE(wholesale->items().size(), needs.size());

        // Tick the first option of the first two cards; one less of the first if it has more than one.
        RecordListView* list = page->listView();
        // The option's rectangle is worked out for a row moved to the origin, which makes it
        // relative to the row; clickInRow adds the row's position back. For a row at y = 120 with
        // the option's centre at y = 60, the click lands at y = 180.
        for (int card = 0; card < 2; ++card)
            clickInRow(list, card,
                       GroupCardDelegate::optionRect(
                           QRect(QPoint(0, 0), list->visualRect(list->model()->index(card, 0)).size()), 0)
                           .center());
        QCOMPARE(page->selection().items().size(), 2);
        // Ordering less than needed covers the partial case: of a need of 5, 4 are ordered and 1
        // must remain. With a quantity of 1 there is nothing to lower.
        if (page->selection().items().first().quantity > 1)
            page->lower(page->selection().items().first().optionId);
        // A copy, taken after the lowering, because completion clears the page's selection while
        // the comparisons still need the quantities.
        const QList<StockItem> chosen = page->selection().items();

        // The purchase order, written where the (stand-in) save dialog says.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("발주서.xlsx"));
        // The callback refers to path by reference, so path has to stay alive as long as a save
        // can be asked for.
        wholesale->setSaveDialog(
            [&](QObject*, const QString&, const QString&, const QString&) { return path; });
        page->findChild<QPushButton*>("excelButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), 20000);
        // The message names only the last part of the folder's path, hence fileName() on the
        // directory.
        QTRY_COMPARE(NotificationBar::of(root)->text(),
                     QStringLiteral("발주서가 '") + QFileInfo(dir.path()).fileName() +
                         QStringLiteral("' 폴더에 성공적으로 저장되었습니다."));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const xlsx_read_back::Book book = xlsx_read_back::read(file.readAll());
        const xlsx_read_back::Sheet& sheet = book.sheets.first();
        QCOMPARE(sheet.name, QStringLiteral("발주서"));
        QHash<QString, qint64> written;
        // Entries start at sheet row 4, with the option's text in column B and its quantity in C;
        // two chosen options fill rows 4 and 5.
        for (int row = 4; row < 4 + chosen.size(); ++row)
            written[sheet.cells.value(QStringLiteral("B%1").arg(row)).text] +=
                sheet.cells.value(QStringLiteral("C%1").arg(row)).text.toLongLong();
        for (const StockItem& copy : chosen)
            QCOMPARE(written.value(copy.optionConfig), copy.quantity);
        QCOMPARE(page->selection().items().size(), chosen.size()); // the export keeps the selection

        // Completion books them on the service; the list and the needs shrink by as much.
        page->findChild<QPushButton*>("completeButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(page->selection().isEmpty(), 20000);
        QTRY_COMPARE(NotificationBar::of(root)->text(), QStringLiteral("모든 항목이 완료 처리되었습니다."));
        // Asks the service directly, so the booking is confirmed by what the server holds and not
        // only by the client's lists.
        const ApiResponse stock =
            awaitTask(AuthService::instance().client().get(QStringLiteral("/service/stock")));
        QHash<qint64, qint64> served;
        for (const QJsonValue& v : stock.body.toObject().value("backorders").toArray())
            served[v.toObject().value("option_id").toInteger()] += v.toObject().value("quantity").toInteger();
        // Calculated anew from the client's current state, in contrast to needs, which still holds
        // the quantities from before the booking.
        const QHash<qint64, qint64> needsAfter = byOption(orders->calculateWholesaleOrderItems());
        const QHash<qint64, qint64> needsBefore = byOption(needs);
        const QHash<qint64, qint64> listAfter = byOption(wholesale->items());
        for (const StockItem& copy : chosen) {
            // With 3 backordered before and 4 chosen, the service must now report 7, and the
            // client the same.
            QCOMPARE(served.value(copy.optionId), backordersBefore.value(copy.optionId) + copy.quantity);
            QCOMPARE(byOption(orders->backorders()).value(copy.optionId), served.value(copy.optionId));
            // An option that was ordered in full may drop out of the lists: a need of 1 with 1
            // chosen expects 0, which is also what value() gives for a missing entry.
            QCOMPARE(needsAfter.value(copy.optionId), needsBefore.value(copy.optionId) - copy.quantity);
            QCOMPARE(listAfter.value(copy.optionId), needsBefore.value(copy.optionId) - copy.quantity);
        }
        delete root;
    }
};

QTEST_MAIN(TstWholesaleFlow)
#include "tst_wholesale_flow.moc"
