// Wholesale purchasing on screen: the page on the offscreen platform, the manual order dialog, and the
// list the main window hands over. The model alone is in tst_wholesale_logic.
#include "auth_session.h"
#include "await_task.h"
#include "backend_test.h"
#include "core/global/auth_service.h"
#include "core/global/navigator.h"
#include "core/ui/modal_host.h"
#include "core/ui/notification_bar.h"
#include "core/ui/record_list_model.h"
#include "core/ui/record_list_view.h"
#include "fake_backend.h"
#include "features/home/home_logic.h"
#include "features/home/home_page.h"
#include "features/order/order_logic.h"
#include "features/order/product_order_logic.h"
#include "features/product/product_logic.h"
#include "features/wholesale_order/catalogue_row_delegate.h"
#include "features/wholesale_order/manual_order_dialog.h"
#include "features/wholesale_order/reorder_plan_dialog.h"
#include "features/wholesale_order/wholesale_delegates.h"
#include "features/wholesale_order/wholesale_order_logic.h"
#include "features/wholesale_order/wholesale_order_page.h"
#include "features/wholesale_order/wholesale_selection.h"
#include "my_app.h"
#include "test_app.h"
#include "wholesale_items.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QToolButton>
#include <QtTest>

using Response = FakeBackend::Response;

namespace {
using namespace wholesale_items;

using GroupModel = RecordListModel<wholesale::Group, QString>;

const GroupModel& groupsOf(RecordListView* view) {
    return static_cast<const GroupModel&>(*view->model());
}

QStringList cardNames(RecordListView* view) {
    QStringList out;
    for (const auto& g : groupsOf(view).records())
        out << g.productName;
    return out;
}

void clickInRow(RecordListView* view, int row, const QPoint& inRow) {
    const QRect r = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.topLeft() + inRow);
}

QRect rowRect(RecordListView* view, int row) {
    return QRect(QPoint(0, 0), view->visualRect(view->model()->index(row, 0)).size());
}

// Presses the tick box of option `option` of card `card`.
void tick(WholesaleOrderPage* page, int card, int option) {
    clickInRow(page->listView(), card,
               GroupCardDelegate::optionRect(rowRect(page->listView(), card), option).center());
}

void summaryButton(WholesaleOrderPage* page, int box, int option, bool plus) {
    const QRect r = rowRect(page->summaryView(), box).adjusted(0, 0, 0, -8);
    clickInRow(
        page->summaryView(), box,
        (plus ? SummaryDelegate::plusRect(r, option) : SummaryDelegate::minusRect(r, option)).center());
}

QJsonObject productJson(qint64 id, const QString& name, const QList<QPair<qint64, QString>>& options,
                        int age) {
    QJsonArray list;
    for (const auto& [optionId, text] : options)
        list << QJsonObject{{"id", optionId}, {"option_config", text}};
    QJsonObject o{{"id", id},
                  {"represent_product_name", name},
                  {"represent_sale_price", 1000},
                  {"represent_reg_date",
                   QDateTime(QDate(2026, 6, 1), QTime(0, 0)).addSecs(-age * 60).toString(Qt::ISODate)},
                  {"naver_no", QString::number(id)}};
    if (!options.isEmpty())
        o.insert("options", list);
    return o;
}

} // namespace

class TstWholesale : public BackendTest {
    Q_OBJECT

    void signIn() { auth_session::signIn(backend, QStringLiteral("tok.en.value")); }

    // A root window showing a plain screen that stands for the wholesale page.
    QWidget* showScreen(QPointer<MyApp>& root) {
        root = test_app::makeRoot(1000, 700);
        auto* screen = new QWidget();
        root->navigator()->replaceAll(screen);
        if (!QTest::qWaitFor([&] { return screen->isVisible(); }))
            qWarning("the screen was not shown");
        return screen;
    }

private slots:
    // The main window hands the order-side model over at start: a list filled only by hand, before any
    // "도매처 주문", completes like any other.
    void listFilledOnlyByHandCompletes() {
        signIn();
        backend->on("POST", "/service/stock/backorder/add-bulk", Response::json(200, QJsonObject{}));
        backend->on(
            "GET", "/service/stock",
            Response::json(200, QJsonObject{{"backorders",
                                             QJsonArray{QJsonObject{{"option_id", 9}, {"quantity", 2}}}}}));
        QPointer<MyApp> root;
        QWidget* screen = showScreen(root);
        HomePage window; // not shown: its models only
        WholesaleOrderLogic* logic = window.wholesaleOrderLogic();
        QCOMPARE(logic->productOrderLogic(), window.orderLogic()->orderLogic());
        logic->addManualOrderItem(item(9, QStringLiteral("니트"), QStringLiteral("블랙"), 1));
        logic->addManualOrderItem(item(9, QStringLiteral("니트"), QStringLiteral("블랙"), 1));
        awaitTask(logic->completeOrder(screen, items(QStringLiteral("9:2"))));
        QCOMPARE(backend->requestsTo("/service/stock/backorder/add-bulk").size(), 1);
        QVERIFY(logic->items().isEmpty());
        QCOMPARE(text(window.orderLogic()->orderLogic()->backorders()), QStringLiteral("9:2"));
        QCOMPARE(NotificationBar::of(root)->text(), QStringLiteral("모든 항목이 완료 처리되었습니다."));
        delete root;
    }

    void pageListFilterAndEmptyText() {
        QPointer<MyApp> root = test_app::makeRoot(1400, 900);
        WholesaleOrderLogic logic;
        auto* page = new WholesaleOrderPage(&logic, nullptr, nullptr);
        root->navigator()->replaceAll(page);
        QTRY_VERIFY(page->isVisible());
        auto* stack = page->findChild<QLabel*>("wholesaleEmptyText")->parentWidget();
        QVERIFY(page->findChild<QLabel*>("wholesaleEmptyText")->isVisible());
        QCOMPARE(page->findChild<QLabel*>("wholesaleEmptyText")->text(),
                 QStringLiteral("발주할 상품이 없습니다.\n'주문/재고' 페이지에서 '도매처 주문' 버튼을 "
                                "눌러\n상품을 추가하세요."));
        QVERIFY(!page->findChild<QLineEdit*>("wholesaleFilter")->isVisible());
        (void)stack;

        logic.generateOrder(
            {item(1, "나", "S", 2), item(2, "가", "M", 1), item(3, "가", "L", 4), item(4, "Apple", "x", 1)},
            nullptr);
        QTRY_VERIFY(page->listView()->isVisible());
        QCOMPARE(cardNames(page->listView()), (QStringList{"Apple", "가", "나"}));
        QCOMPARE(text(groupsOf(page->listView()).record(1).items), QStringLiteral("3:4,2:1"));
        auto* filter = page->findChild<QLineEdit*>("wholesaleFilter");
        QCOMPARE(filter->placeholderText(), QStringLiteral("상품명 검색..."));
        QTest::keyClicks(filter, "APP");
        QCOMPARE(cardNames(page->listView()), QStringList{"Apple"});
        filter->setText(QStringLiteral("없는 상품"));
        QCOMPARE(page->listView()->model()->rowCount(), 0);
        filter->clear();
        QCOMPARE(page->listView()->model()->rowCount(), 3);
        delete root;
    }

    // A card shows its first option's picture once it has loaded, a grey box before and without one.
    void pageCardPicture() {
        QImage red(8, 8, QImage::Format_RGB32);
        red.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        red.save(&buffer, "PNG");
        backend->on("GET", "/pic/red.png", Response::text(200, png, "image/png"));
        QPointer<MyApp> root = test_app::makeRoot(1400, 900);
        WholesaleOrderLogic logic;
        auto* page = new WholesaleOrderPage(&logic, nullptr, nullptr);
        root->navigator()->replaceAll(page);
        logic.generateOrder(
            {item(1, "가", "S", 1, backend->baseUrl() + "/pic/red.png"), item(2, "나", "S", 1)}, nullptr);
        QTRY_VERIFY(page->listView()->isVisible());
        const auto pixelAtPicture = [&](int card) {
            const QRect r = page->listView()->visualRect(page->listView()->model()->index(card, 0));
            return page->listView()->viewport()->grab().toImage().pixelColor(
                r.topLeft() + QPoint(16 + 30, 16 + 6)); // clear of the placeholder icon
        };
        QTRY_COMPARE(pixelAtPicture(0), QColor(Qt::red));
        QCOMPARE(pixelAtPicture(1), QColor(0xEE, 0xEE, 0xEE));
        delete root;
    }

    void pageTicksAndSummary() {
        QPointer<MyApp> root = test_app::makeRoot(1400, 900);
        WholesaleOrderLogic logic;
        auto* page = new WholesaleOrderPage(&logic, nullptr, nullptr);
        root->navigator()->replaceAll(page);
        logic.generateOrder({item(3, "가", "L", 4), item(2, "가", "M", 1), item(1, "나", "S", 2)}, nullptr);
        QTRY_VERIFY(page->listView()->isVisible());
        auto* excel = page->findChild<QPushButton*>("excelButton");
        auto* complete = page->findChild<QPushButton*>("completeButton");
        QVERIFY(!excel->isEnabled());
        QVERIFY(!complete->isEnabled());
        QVERIFY(page->findChild<QLabel*>("summaryEmptyText")->isVisible());

        // Tick 가/L (4): the summary row shows 4 with plus disabled.
        tick(page, 0, 0);
        QCOMPARE(text(page->selection().items()), QStringLiteral("3:4"));
        QVERIFY(excel->isEnabled() && complete->isEnabled());
        QTRY_VERIFY(page->summaryView()->isVisible());
        QCOMPARE(page->summaryView()->model()->rowCount(), 1);
        QVERIFY(!page->selection().canRaise(3, logic.items()));
        summaryButton(page, 0, 0, true); // disabled: nothing
        QCOMPARE(text(page->selection().items()), QStringLiteral("3:4"));
        // Minus: 3, the tick turns partial, plus is possible again.
        summaryButton(page, 0, 0, false);
        QCOMPARE(text(page->selection().items()), QStringLiteral("3:3"));
        QCOMPARE(tickText(page->selection().state(logic.items()[0])), QStringLiteral("partial"));
        summaryButton(page, 0, 0, true);
        QCOMPARE(text(page->selection().items()), QStringLiteral("3:4"));
        // Summary boxes in the order ticked: 나 first, then 가.
        tick(page, 0, 0); // untick 가/L
        tick(page, 1, 0); // 나/S
        tick(page, 0, 1); // 가/M
        QCOMPARE(text(page->selection().items()), QStringLiteral("1:2,2:1"));
        QCOMPARE(cardNames(page->summaryView()), (QStringList{"나", "가"}));
        // Minus at 1 removes the option and unticks it.
        summaryButton(page, 1, 0, false);
        QCOMPARE(text(page->selection().items()), QStringLiteral("1:2"));
        QCOMPARE(tickText(page->selection().state(logic.items()[1])), QStringLiteral("unticked"));
        QCOMPARE(cardNames(page->summaryView()), QStringList{"나"});

        // 초기화 empties the summary only; 비우기 the list as well.
        page->findChild<QPushButton*>("resetButton")->click();
        QVERIFY(page->selection().isEmpty());
        QCOMPARE(logic.items().size(), 3);
        QVERIFY(!excel->isEnabled());
        tick(page, 1, 0);
        page->findChild<QPushButton*>("clearAllButton")->click();
        QVERIFY(page->selection().isEmpty());
        QVERIFY(logic.items().isEmpty());
        QTRY_VERIFY(page->findChild<QLabel*>("wholesaleEmptyText")->isVisible());
        QVERIFY(page->findChild<QLabel*>("summaryEmptyText")->isVisible());
        delete root;
    }

    void pageCompletionClearsTheSelectionOnRefusal() {
        signIn();
        backend->on("POST", "/service/stock/backorder/add-bulk",
                    Response::json(400, QJsonObject{{"message", "no"}}));
        QPointer<MyApp> root = test_app::makeRoot(1400, 900);
        OrderLogic orders;
        WholesaleOrderLogic logic;
        auto* page = new WholesaleOrderPage(&logic, nullptr, nullptr);
        root->navigator()->replaceAll(page);
        logic.generateOrder({item(3, "가", "L", 4)}, orders.orderLogic());
        QTRY_VERIFY(page->listView()->isVisible());
        tick(page, 0, 0);
        page->findChild<QPushButton*>("completeButton")->click();
        QTRY_VERIFY(page->selection().isEmpty());
        QCOMPARE(text(logic.items()), QStringLiteral("3:4"));
        QCOMPARE(NotificationBar::of(root)->text(), QStringLiteral("항목 처리에 실패했습니다."));
        QVERIFY(!page->findChild<QPushButton*>("completeButton")->isEnabled());
        delete root;
    }

    void pageNameOpensTheProductsPage() {
        QPointer<MyApp> root = test_app::makeRoot(1400, 900);
        WholesaleOrderLogic logic;
        ProductLogic products;
        HomeLogic home;
        auto* page = new WholesaleOrderPage(&logic, &products, &home);
        root->navigator()->replaceAll(page);
        logic.generateOrder({item(3, "니트 가디건", "L", 4)}, nullptr);
        QTRY_VERIFY(page->listView()->isVisible());
        const auto& g = groupsOf(page->listView()).record(0);
        clickInRow(page->listView(), 0,
                   page->listDelegate()->nameRect(rowRect(page->listView(), 0), g).center());
        QCOMPARE(products.searchQuery(), QStringLiteral("니트 가디건"));
        QCOMPARE(home.currentPageIndex(), 1);
        QVERIFY(page->selection().isEmpty());
        delete root;
    }

    void manualDialog() {
        signIn();
        backend->on("GET", "/service/product",
                    Response::json(
                        200, QJsonArray{productJson(10, "Alpha 셔츠", {{11, "S"}, {12, "S"}, {13, "M"}}, 0),
                                        productJson(20, "Beta 모자", {}, 1)}));
        ProductLogic products;
        awaitTask(products.loadData());
        QCOMPARE(products.products().size(), 2);
        QPointer<MyApp> root = test_app::makeRoot(1400, 900);
        WholesaleOrderLogic logic;
        auto* page = new WholesaleOrderPage(&logic, &products, nullptr);
        root->navigator()->replaceAll(page);
        logic.generateOrder({item(13, "Alpha 셔츠", "M", 3)}, nullptr);
        QTRY_VERIFY(page->isVisible());

        const auto openDialog = [&] {
            page->findChild<QPushButton*>("manualAddButton")->click();
            auto* d = qobject_cast<ManualOrderDialog*>(root->modalHost()->top());
            return d;
        };
        ManualOrderDialog* dialog = openDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->size(), QSize(450, 600));
        QCOMPARE(dialog->findChild<QLabel*>("dialogTitle")->text(), QStringLiteral("수동 발주 상품 추가"));
        auto* search = dialog->findChild<QLineEdit*>("manualSearch");
        QCOMPARE(search->placeholderText(), QStringLiteral("상품명을 검색하세요"));
        QCOMPARE(dialog->list()->model()->rowCount(), 2);
        QTest::keyClicks(search, "BETA");
        QCOMPARE(dialog->list()->model()->rowCount(), 1);
        QTest::keyClicks(search, "x");
        QVERIFY(dialog->findChild<QLabel*>("manualEmptyText")->isVisible());
        QCOMPARE(dialog->findChild<QLabel*>("manualEmptyText")->text(),
                 QStringLiteral("검색 결과가 없습니다."));
        dialog->findChild<QToolButton*>("closeButton")->click();
        QTRY_COMPARE(root->modalHost()->count(), 0);

        // Each opening starts with an empty search and the whole catalogue.
        dialog = openDialog();
        QVERIFY(dialog->findChild<QLineEdit*>("manualSearch")->text().isEmpty());
        QCOMPARE(dialog->list()->model()->rowCount(), 2);
        const auto& rows =
            static_cast<const RecordListModel<CatalogueRow, qint64>&>(*dialog->list()->model());
        QCOMPARE(rows.record(0).options.size(), 2); // "S" twice counts once, the first kept
        QCOMPARE(rows.record(0).options.first().id, 11);
        const int closedHeight = dialog->list()->visualRect(rows.index(0)).height();
        clickInRow(dialog->list(), 0, QPoint(100, 20));
        QVERIFY(dialog->isOpen(10));
        QTRY_VERIFY(dialog->list()->visualRect(rows.index(0)).height() > closedHeight);
        // "추가" of "M", already listed with 3: one more, the dialog closes, a short bar.
        clickInRow(dialog->list(), 0,
                   CatalogueRowDelegate::addButtonRect(rowRect(dialog->list(), 0), 1).center());
        QCOMPARE(text(logic.items()), QStringLiteral("13:4"));
        QTRY_COMPARE(root->modalHost()->count(), 0);
        QCOMPARE(NotificationBar::of(root)->text(), QStringLiteral("'M'가 발주 목록에 추가되었습니다."));

        // A product without options: one "단일 상품" line with the product's id.
        dialog = openDialog();
        clickInRow(dialog->list(), 1, QPoint(100, 20));
        clickInRow(dialog->list(), 1,
                   CatalogueRowDelegate::addButtonRect(rowRect(dialog->list(), 1), 0).center());
        QCOMPARE(text(logic.items()), QStringLiteral("13:4,20:1"));
        QCOMPARE(logic.items().last().optionConfig, QStringLiteral("단일 상품"));
        QCOMPARE(logic.items().last().productName, QStringLiteral("Beta 모자"));
        QVERIFY(!logic.items().last().imageUrl);
        QCOMPARE(NotificationBar::of(root)->text(), QStringLiteral("상품이 발주 목록에 추가되었습니다."));
        QTRY_COMPARE(cardNames(page->listView()), (QStringList{"Alpha 셔츠", "Beta 모자"}));
        delete root;
    }

    // "발주 추천" from the page: the plan read with the remembered horizon, the rows against the list,
    // ticked rows added to the list in one go and the dialog closed; a new horizon is read after a pause
    // and remembered for the next opening.
    void reorderPlanDialog() {
        QStandardPaths::setTestModeEnabled(true);
        QSettings().remove(QStringLiteral("wholesale"));
        signIn();
        auto line = [](qint64 option, qint64 product, const char* name, const char* config, double expected) {
            return QJsonObject{{"optionId", option},
                               {"productId", product},
                               {"productName", QString::fromUtf8(name)},
                               {"optionConfig", QString::fromUtf8(config)},
                               {"method", "ses"},
                               {"perWeek", 3.5},
                               {"expected", expected},
                               {"safetyStock", 0.5},
                               {"errorPerWeek", 0.8},
                               {"inventory", 0},
                               {"backorder", 0}};
        };
        backend->on(
            "GET", "/service/stock/plan",
            Response::json(
                200, QJsonObject{
                         {"result", true},
                         {"data", QJsonObject{{"items",
                                               QJsonArray{line(11, 1, "린넨 셔츠", "블랙 / M", 2.5),
                                                          line(12, 1, "린넨 셔츠", "화이트 / M", 1.5),
                                                          line(21, 2, "와이드 팬츠", "단일 상품", 5.5)}}}}}));
        QPointer<MyApp> root = test_app::makeRoot(1400, 900);
        WholesaleOrderLogic logic;
        auto* page = new WholesaleOrderPage(&logic, nullptr, nullptr);
        root->navigator()->replaceAll(page);
        logic.generateOrder({item(11, "린넨 셔츠", "블랙 / M", 1)}, nullptr);
        QTRY_VERIFY(page->isVisible());

        page->findChild<QPushButton*>("reorderPlanButton")->click();
        auto* dialog = qobject_cast<ReorderPlanDialog*>(root->modalHost()->top());
        QVERIFY(dialog);
        QTRY_COMPARE(dialog->list()->model()->rowCount(), 2);
        QCOMPARE(backend->requestsTo("/service/stock/plan").last().query,
                 QStringLiteral("leadTimeDays=2&orderEveryDays=3"));
        const auto& groups = dialog->plan()->groups();
        QCOMPARE(groups[0].productName, QStringLiteral("와이드 팬츠")); // 6 units before 2 + 2
        QCOMPARE(groups[1].rows[0].quantity, qint64(2));                // 3 less the 1 on the list
        auto* add = dialog->findChild<QPushButton*>("planAddButton");
        QVERIFY(!add->isEnabled());

        const QRect second = rowRect(dialog->list(), 1);
        clickInRow(dialog->list(), 1, QPoint(30, second.height() - 10 - 6 - 50 / 2)); // 화이트, the last row
        QCOMPARE(dialog->ticked(), QSet<qint64>{12});
        QCOMPARE(add->text(), QStringLiteral("발주 목록에 추가 (1)"));
        dialog->findChild<QPushButton*>("planTickAll")->click();
        QCOMPARE(dialog->ticked().size(), 3);
        QCOMPARE(dialog->findChild<QPushButton*>("planTickAll")->text(), QStringLiteral("선택 해제"));
        add->click();
        QCOMPARE(text(logic.items()), QStringLiteral("11:3,21:6,12:2"));
        QTRY_COMPARE(root->modalHost()->count(), 0);
        QTRY_COMPARE(NotificationBar::of(root)->text(),
                     QStringLiteral("3개 옵션이 발주 목록에 추가되었습니다."));

        // A longer lead time is read once the seller stops typing, and the next opening starts with it.
        page->findChild<QPushButton*>("reorderPlanButton")->click();
        dialog = qobject_cast<ReorderPlanDialog*>(root->modalHost()->top());
        QTRY_VERIFY(!dialog->plan()->isLoading());
        QTRY_COMPARE(dialog->findChild<QLabel*>("planStatus")->text(),
                     QStringLiteral("지금 더 발주할 옵션이 없습니다."));
        const qsizetype reads = backend->requestsTo("/service/stock/plan").size();
        dialog->findChild<QSpinBox*>("leadTimeBox")->setValue(4);
        dialog->findChild<QSpinBox*>("leadTimeBox")->setValue(5);
        QTRY_COMPARE(backend->requestsTo("/service/stock/plan").size(), reads + 1);
        QCOMPARE(backend->requestsTo("/service/stock/plan").last().query,
                 QStringLiteral("leadTimeDays=5&orderEveryDays=3"));
        dialog->closeDialog();
        QTRY_COMPARE(root->modalHost()->count(), 0);
        page->findChild<QPushButton*>("reorderPlanButton")->click();
        dialog = qobject_cast<ReorderPlanDialog*>(root->modalHost()->top());
        QCOMPARE(dialog->findChild<QSpinBox*>("leadTimeBox")->value(), 5);
        QSettings().remove(QStringLiteral("wholesale"));
        delete root;
    }
};

QTEST_MAIN(TstWholesale)
#include "tst_wholesale.moc"
