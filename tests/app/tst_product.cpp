/*
 * Drives the product page, its cards and the network image widget against a fake backend and
 * checks what ends up on screen. A product test serves a catalogue, opens a ProductPage over a
 * ProductLogic in a root window, waits for the load, then clicks, types or calls the model and
 * reads the widgets back. Clicks are checked in the model as well as in the page, and model calls
 * are checked in the page. Answers have to be registered before the load that reads them. Retrying
 * checks cover what finishes later: answers, animations and layout.
 */
#include "await_task.h"
#include "backend_test.h"
#include "core/global/navigator.h"
#include "core/ui/network_image.h"
#include "fake_backend.h"
#include "features/product/product_card.h"
#include "features/product/product_logic.h"
#include "features/product/product_page.h"
#include "features/setting/setting_logic.h"
#include "my_app.h"
#include "product_catalogue.h"
#include "test_app.h"

#include <QBuffer>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

using Response = FakeBackend::Response;

namespace {
using namespace product_catalogue;

// Encodes an 8 by 8 picture of one colour in memory and wraps it as a 200 answer. A non-zero
// delayMs holds the answer back, so that a request made earlier can finish after one made later.
Response png(const QColor& colour, int delayMs = 0) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    Response r = Response::text(200, bytes, "image/png");
    r.delayMs = delayMs;
    return r;
}

// Samples the middle pixel, away from the edges of the scaled picture. The pixmap must not be
// null: a null image has no pixel to read, so callers wait for one first.
QColor centre(const NetworkImage& image) {
    const QImage shown = image.pixmap().toImage();
    return shown.pixelColor(shown.width() / 2, shown.height() / 2);
}
} // namespace

// The member serve fills in the backend so that a test passes just the body. Its call to the
// helper has to be qualified, because the member's own name hides the free function of the same
// name.
class TstProduct : public BackendTest {
    Q_OBJECT

    void serve(const QJsonValue& body) { product_catalogue::serve(backend, body); }

private slots:
    // Twenty-five products at ten a page make three pages. The pager is addressed by position:
    // index 0 goes to the first page, 2 to the next and 3 to the last, so reordering the buttons
    // breaks these tests.
    void pageNumbersAndSearchJump() {
        serve(catalogue(25));
        // The window is deleted by hand at the end of the test, before logic and settings go out
        // of scope, because the page inside it was given pointers to both.
        QPointer<MyApp> root = test_app::makeRoot(1400, 900);
        ProductLogic logic;
        SettingLogic settings;
        auto* page = new ProductPage(&logic, &settings);
        root->navigator()->replaceAll(page);
        awaitTask(logic.loadData());
        QCOMPARE(page->pageLabel()->text(), QStringLiteral("1 / 3"));
        QVERIFY(!page->pagerButtons()[0]->isEnabled());
        QTest::mouseClick(page->pagerButtons()[2], Qt::LeftButton);
        QCOMPARE(page->pageLabel()->text(), QStringLiteral("2 / 3"));
        // The number label is a position counted down over the whole list, not the product id.
        // Page 2 starts after ten products, at 25 - 10 = 15, and runs to 6. mid(1) and chopped(1)
        // strip the bracket on either side of the digits.
        QList<int> numbers;
        for (ProductCard* card : page->cards())
            numbers << card->findChild<QLabel*>("cardNumber")->text().mid(1).chopped(1).toInt();
        QCOMPARE(numbers, (QList<int>{15, 14, 13, 12, 11, 10, 9, 8, 7, 6}));
        // Only Ably is offered while nothing is synchronised.
        QCOMPARE(page->visibleChips(), QStringList{"ably"});

        // Another page jumps here with a product name.
        logic.search(QStringLiteral("상품 2"));
        // The call was made on the model, so this checks that the page copies the query into its
        // field. The search also leaves page 2, where the earlier click had put the list.
        QCOMPARE(page->searchField()->text(), QStringLiteral("상품 2"));
        QCOMPARE(logic.currentPage(), 1);
        QCOMPARE(page->cards().size(), 7); // 2, 20..25
        // Typing adds to the text the jump left in the field, giving "상품 25", and the model
        // follows without a submit step. One product matches.
        QTest::keyClicks(page->searchField(), QStringLiteral("5"));
        QCOMPARE(logic.searchQuery(), QStringLiteral("상품 25"));
        QCOMPARE(page->cards().size(), 1);
        // The reset has to clear both the field and the query. Clearing the field alone would
        // leave one product in the filtered list instead of 25.
        QTest::mouseClick(page->findChild<QPushButton*>("resetSearch"), Qt::LeftButton);
        QVERIFY(page->searchField()->text().isEmpty());
        QCOMPARE(logic.filteredProducts().size(), 25);
        delete root;
    }

    // Passing null for the settings is allowed: the page then works without marketplace
    // connections. The test goes from an empty catalogue to three products on the same page
    // object, so the empty notice has to disappear again.
    void emptyCatalogueAndLinkingControls() {
        serve(QJsonArray{});
        QPointer<MyApp> root = test_app::makeRoot(1400, 900);
        ProductLogic logic;
        auto* page = new ProductPage(&logic, nullptr);
        root->navigator()->replaceAll(page);
        awaitTask(logic.loadData());
        // With no products the label reads 0 / 0, although the model's current page stays at 1 for
        // an empty list. The page has to treat this case separately.
        QCOMPARE(page->pageLabel()->text(), QStringLiteral("0 / 0"));
        for (QToolButton* b : page->pagerButtons())
            QVERIFY(!b->isEnabled());
        QVERIFY(page->findChild<QLabel*>("emptyProducts")->isVisible());

        // Serving again replaces the catalogue for the reload below. Products 1 and 3 share a
        // marketplace and product 2 has another, which gives the linking rules one clash and one
        // valid pair.
        serve(
            QJsonArray{product(1, "a", {"naver"}), product(2, "b", {"zigzag"}), product(3, "c", {"naver"})});
        awaitTask(logic.loadDataReload());
        QVERIFY(!page->findChild<QLabel*>("emptyProducts")->isVisible());
        QCOMPARE(page->connectionButton()->text(), QStringLiteral("연결하기"));
        QVERIFY(!page->linkButton()->isVisible());
        // The same button enters and leaves linking mode, and its caption tells which it will do
        // next. Entering reveals the link button but leaves it disabled, since nothing is ticked
        // yet.
        QTest::mouseClick(page->connectionButton(), Qt::LeftButton);
        QCOMPARE(page->connectionButton()->text(), QStringLiteral("연결취소"));
        QVERIFY(page->linkButton()->isVisible());
        QVERIFY(!page->linkButton()->isEnabled());
        const auto cards = page->cards();
        QCOMPARE(cards.size(), 3);
        for (ProductCard* c : cards)
            QVERIFY(c->findChild<QCheckBox*>("selectBox"));
        // Looks the box up through the page on each call, so it does not depend on boxes surviving
        // a redraw. It gives null for an id that is not shown, and callers use the result
        // unchecked, so pass ids on the current page. The cast is needed because both returns of
        // the lambda must have the same type.
        auto tick = [&](qint64 id) {
            for (ProductCard* c : page->cards())
                if (c->product().id == id)
                    return c->findChild<QCheckBox*>("selectBox");
            return static_cast<QCheckBox*>(nullptr);
        };
        tick(1)->click();
        QCOMPARE(logic.selectedProductIds(), QList<qint64>{1});
        QVERIFY(!tick(3)->isEnabled()); // another naver product
        // Product 2 is on zigzag, so it can join product 1 from naver. The pair is enough to
        // enable the link button.
        tick(2)->click();
        QVERIFY(page->linkButton()->isEnabled());
        // Leaving the mode drops the selection and removes the tick boxes from the cards, so a
        // later entry does not start with old ticks.
        QTest::mouseClick(page->connectionButton(), Qt::LeftButton);
        QVERIFY(logic.selectedProductIds().isEmpty());
        QVERIFY(!page->cards().first()->findChild<QCheckBox*>("selectBox"));
        delete root;
    }

    // Images come off the UI thread; an answer for an address the widget no longer shows is dropped.
    void networkImageShowsOnlyTheCurrentAddress() {
        // The blue answer is held back 400 ms while red answers without delay, so blue arrives
        // after the widget has moved on to red.
        backend->on("GET", "/img/slow-blue.png", png(Qt::blue, 400));
        backend->on("GET", "/img/red.png", png(Qt::red));
        backend->on("GET", "/img/missing.png", Response::text(404, "no"));
        backend->on("GET", "/img/not-an-image.png", Response::text(200, "<html>", "text/html"));
        // The third argument makes the widget send the ngrok header checked further down. The last
        // image in this test leaves it out and must send none.
        NetworkImage image(backend->baseUrl() + "/img/slow-blue.png", QSize(40, 40), true);
        QVERIFY(!image.isBroken());
        image.setUrl(backend->baseUrl() + "/img/red.png");
        QTRY_VERIFY(!image.pixmap().isNull());
        QCOMPARE(centre(image), QColor(Qt::red));
        // The request for blue must really have reached the backend. Without this check the test
        // would also pass if blue had never been asked for.
        QTRY_COMPARE(backend->requestsTo("/img/slow-blue.png").size(), 1);
        // The wait of 600 ms outlasts the 400 ms delay, so a late answer has had time to overwrite
        // the red picture if it were going to.
        QTest::qWait(600); // the blue answer has come and gone
        QCOMPARE(centre(image), QColor(Qt::red));
        QCOMPARE(backend->requestsTo("/img/slow-blue.png").first().header("ngrok-skip-browser-warning"),
                 QByteArray("true"));

        image.setUrl(backend->baseUrl() + "/img/missing.png");
        QTRY_VERIFY(image.isBroken());
        image.setUrl(backend->baseUrl() + "/img/not-an-image.png");
        // A new address clears the broken state at once, before its answer is known. The answer
        // then has status 200 but a body that is no picture, so decoding decides here, not the
        // status.
        QVERIFY(!image.isBroken());
        QTRY_VERIFY(image.isBroken());
        image.setUrl("file:///etc/hostname"); // only web addresses are fetched
        // Checked without retrying: an address with another scheme has to be refused inside setUrl
        // itself, not after a failed fetch.
        QVERIFY(image.isBroken());
        NetworkImage again(backend->baseUrl() + "/img/red.png", QSize(40, 40),
                           true); // decoded once, shown from the cache
        // The picture is there straight after construction, before any event is processed, and the
        // request count below stays at 1. The cache is therefore shared between widgets.
        QVERIFY(!again.pixmap().isNull());
        QCOMPARE(backend->requestsTo("/img/red.png").size(), 1);
        // The query makes this a different address from the missing picture above, while the
        // lookup by path still finds it. Its request is the newest one, hence last() below.
        NetworkImage product(backend->baseUrl() + "/img/missing.png?product",
                             QSize(40, 40)); // catalogue images go without the header
        QTRY_VERIFY(product.isBroken());
        QVERIFY(
            backend->requestsTo("/img/missing.png").last().header("ngrok-skip-browser-warning").isEmpty());
    }

    // Paging hands the cards to the next products: nothing opened on one page shows on another, and a
    // product that stays on screen keeps its opened card.
    void cardsFollowTheirProductAcrossPages() {
        serve(catalogue(25));
        // Two registrations for product 1, so the opened card shows two unlink buttons. Their
        // number tells the test that the answer has been drawn.
        backend->on(
            "GET", "/service/product/1/stat",
            Response::json(
                200, QJsonArray{QJsonObject{{"platform", "naver"}, {"product_name", "네이버 상품 1"}},
                                QJsonObject{{"platform", "zigzag"}, {"product_name", "지그재그 상품 1"}}}));
        QPointer<MyApp> root = test_app::makeRoot(1400, 900);
        ProductLogic logic;
        auto* page = new ProductPage(&logic, nullptr);
        root->navigator()->replaceAll(page);
        awaitTask(logic.loadData());
        // The card pointers are kept to compare identity later: paging is expected to reuse these
        // widgets, not to build new ones.
        const QList<ProductCard*> firstPage = page->cards();
        ProductCard* first = firstPage.first();
        QCOMPARE(first->product().id, 1);
        // Opening reads the registrations from the backend and slides the details out, so both
        // results are awaited. The height check keeps the test from going on at the first frame of
        // the slide.
        first->_toggleExpand();
        QTRY_COMPARE(first->findChildren<QPushButton*>("unlinkButton").size(), 2);
        QTRY_VERIFY(first->findChild<QWidget*>("cardDetails")->height() > 80); // slid open
        first->_startEditingName();
        // The typed character is appended to the current name and not saved. It stands for unsaved
        // work that a rebuild of the list could lose.
        QTest::keyClicks(first->findChild<QLineEdit*>("nameField"), "!");

        // A rebuild that keeps product 1 on screen keeps what is open and typed.
        logic.togglePlatformFilter("zigzag");
        // The same widget must still stand for product 1. A fresh card would show the right
        // product but lose the open details and the text in the field.
        QCOMPARE(page->cards().first(), first);
        QVERIFY(first->isExpanded());
        QCOMPARE(first->findChild<QLineEdit*>("nameField")->text(), QStringLiteral("상품 1!"));

        QTest::mouseClick(page->pagerButtons()[2], Qt::LeftButton);
        const QList<ProductCard*> secondPage = page->cards();
        // Compared as sets because only reuse matters, not which card takes which place. With 25
        // products both pages hold ten cards, so the two sets can be equal.
        QCOMPARE(QSet<ProductCard*>(secondPage.begin(), secondPage.end()),
                 QSet<ProductCard*>(firstPage.begin(), firstPage.end()));
        // Checks each reused card against the model's page at the same index. Both the values and
        // the leftovers count: the name label must be back, and the details and the edit field
        // must be gone rather than hidden, since findChild also finds hidden widgets.
        for (int i = 0; i < secondPage.size(); ++i) {
            ProductCard* card = secondPage[i];
            const Product& shown = logic.pagedProducts()[i];
            QCOMPARE(card->product().id, shown.id);
            QCOMPARE(card->findChild<QLabel*>("productName")->text(), shown.name);
            QVERIFY(card->findChild<QLabel*>("productName")->isVisibleTo(card));
            QVERIFY(!card->isExpanded());
            QVERIFY(!card->isEditingName());
            QVERIFY(!card->findChild<QWidget*>("cardDetails"));
            QVERIFY(!card->findChild<QLineEdit*>("nameField"));
        }
        // The last page holds 25 - 20 = 5 products, so the list shrinks and then grows back to ten
        // on the way to the first page.
        QTest::mouseClick(page->pagerButtons()[3], Qt::LeftButton);
        QCOMPARE(page->cards().size(), 5);
        QTest::mouseClick(page->pagerButtons()[0], Qt::LeftButton);
        QCOMPARE(page->cards().size(), 10);
        // Product 1 returns closed and under its stored name: leaving the page discarded both the
        // open state and the unsaved "!".
        QCOMPARE(page->cards().first()->product().id, 1);
        QVERIFY(!page->cards().first()->isExpanded());
        QCOMPARE(page->cards().first()->findChild<QLabel*>("productName")->text(), QStringLiteral("상품 1"));
        // Only the product read when opened was asked for its registrations.
        QCOMPARE(backend->requestsTo("/service/product/1/stat").size(), 1);

        // Closing slides the details away and then drops them.
        ProductCard* again = page->cards().first();
        again->_toggleExpand();
        QTRY_VERIFY(again->findChild<QWidget*>("cardDetails"));
        again->_toggleExpand();
        // Directly after closing the details still exist, because the slide needs them. They are
        // removed when it ends, so code that looks for them must expect either state for a moment.
        QVERIFY(again->findChild<QWidget*>("cardDetails"));
        QTRY_VERIFY(!again->findChild<QWidget*>("cardDetails"));
        delete root;
    }

    // A short list leaves the space under it empty: cards keep their own height, before and after one
    // opens and closes, and their images line up whatever the width of their number.
    void shortListKeepsCardHeights() {
        // With 103 products the first page mixes three-digit numbers (103 to 100) with two-digit
        // ones (99 to 94), which is what could push the images out of line.
        serve(catalogue(103));
        QPointer<MyApp> root = test_app::makeRoot(1400, 900);
        ProductLogic logic;
        auto* page = new ProductPage(&logic, nullptr);
        root->navigator()->replaceAll(page);
        awaitTask(logic.loadData());
        // Collects the left edge of each card's image in the card's own coordinates. One distinct
        // value means they line up; an empty page gives none and so fails instead of passing
        // unnoticed.
        auto imagesLineUp = [&] {
            QSet<int> imageX;
            for (ProductCard* c : page->cards())
                imageX << c->findChild<NetworkImage*>()->mapTo(c, QPoint()).x();
            return imageX.size() == 1;
        };
        QCOMPARE(page->cards().size(), 10); // [103] down to [94]
        QTRY_VERIFY(imagesLineUp());
        logic.search(QStringLiteral("상품 10")); // 10, 100 to 103
        // Posted events are delivered first so that pending layout requests are applied before
        // measuring. Height equal to the size hint shows that a card was not stretched to fill the
        // free space. The count of five guards against passing on an empty list.
        auto check = [&] {
            QCoreApplication::sendPostedEvents();
            for (ProductCard* c : page->cards())
                if (c->height() != c->sizeHint().height())
                    return false;
            return page->cards().size() == 5;
        };
        QTRY_VERIFY(check());
        ProductCard* first = page->cards().first();
        // The closed height is remembered because the card must return to exactly this value after
        // opening and closing, with no remainder left by the animation.
        const int closed = first->height();
        first->_toggleExpand();
        QTRY_VERIFY(first->height() > closed);
        first->_toggleExpand();
        QTRY_VERIFY(!first->findChild<QWidget*>("cardDetails"));
        QTRY_VERIFY(check());
        QCOMPARE(first->height(), closed);
        delete root;
    }

    // Chips appear as marketplaces are synchronised; pressing one filters and redraws it off.
    void marketplaceChipsFollowConnectionsAndFilter() {
        serve(QJsonArray{product(1, "네이버 상품", {"naver"}), product(2, "지그재그 상품", {"zigzag"})});
        backend->on("GET", "/api/status", Response::json(200, QJsonObject{{"linkedMarkets", QJsonObject{}}}));
        QPointer<MyApp> root = test_app::makeRoot(1400, 900);
        ProductLogic logic;
        SettingLogic settings;
        auto* page = new ProductPage(&logic, &settings);
        root->navigator()->replaceAll(page);
        awaitTask(logic.loadData());
        QCOMPARE(page->visibleChips(), QStringList{"ably"});
        // Both marketplaces are linked but only naver is synchronised. The zigzag chip stays away,
        // so it is isSynced that decides, not isLinked.
        backend->on(
            "GET", "/api/status",
            Response::json(
                200, QJsonObject{
                         {"linkedMarkets",
                          QJsonObject{{"naver", QJsonObject{{"isLinked", true}, {"isSynced", true}}},
                                      {"zigzag", QJsonObject{{"isLinked", true}, {"isSynced", false}}}}}}));
        awaitTask(settings._checkAllConnections());
        QCOMPARE(page->visibleChips(), (QStringList{"naver", "ably"}));
        auto* naver = page->findChild<QPushButton*>("chip_naver");
        QVERIFY(naver->text().startsWith(QStringLiteral("✔")));
        // The filter starts switched on, so pressing the chip turns naver off and its product
        // leaves the list.
        QTest::mouseClick(naver, Qt::LeftButton);
        QCOMPARE(names(logic.filteredProducts()), QStringList{"지그재그 상품"});
        // Looked up again because the chips may have been rebuilt by the press; the old pointer
        // must not be used past this point.
        naver = page->findChild<QPushButton*>("chip_naver");
        QTRY_VERIFY(naver && naver->text().startsWith(QStringLiteral("○")));
        QVERIFY(naver->graphicsEffect());
        logic.search(QStringLiteral("상품")); // typing leaves the chips as they are
        // Equal pointers show that the chip was left in place during a search, not replaced by one
        // that looks the same.
        QCOMPARE(page->findChild<QPushButton*>("chip_naver"), naver);
        delete root;
    }

    // Products whose id is missing all read as id 0; each still gets a card of its own.
    void productsSharingAnIdEachGetACard() {
        // Neither object has an id, so both read as id 0. Matching cards to products by id alone
        // would give the two one card between them.
        QJsonObject a{{"represent_product_name", "아이디 없음 1"}};
        QJsonObject b{{"represent_product_name", "아이디 없음 2"}};
        serve(QJsonArray{product(5, "정상", {"naver"}), a, b});
        QPointer<MyApp> root = test_app::makeRoot(1400, 900);
        ProductLogic logic;
        auto* page = new ProductPage(&logic, nullptr);
        root->navigator()->replaceAll(page);
        awaitTask(logic.loadData());
        // The names are sorted because the order of products that lack a date is not what this
        // test checks.
        auto shownNames = [&] {
            QStringList shown;
            for (ProductCard* c : page->cards())
                shown << c->findChild<QLabel*>("productName")->text();
            shown.sort();
            return shown;
        };
        QCOMPARE(shownNames(), (QStringList{"아이디 없음 1", "아이디 없음 2", "정상"}));
        a["represent_product_name"] = "다시 읽은 1";
        b["represent_product_name"] = "다시 읽은 2";
        serve(QJsonArray{product(5, "정상", {"naver"}), a, b});
        awaitTask(logic.loadDataReload());
        QCOMPARE(shownNames(), (QStringList{"다시 읽은 1", "다시 읽은 2", "정상"}));
        // Counts the cards anywhere under the page, so one left behind by the reload would show up
        // even if the page no longer listed it.
        QCOMPARE(page->findChildren<ProductCard*>().size(), 3);
        delete root;
    }

    // A long name takes at most two lines ending in an ellipsis; the card keeps, measures and lays out no
    // more of it than it could ever show, however long it is.
    void longNameTakesAtMostTwoLines_data() {
        QTest::addColumn<QString>("name");
        const QString coat = QString("오버핏 울 블렌드 더블 브레스티드 롱 코트 ");
        QTest::addRow("a long coat name") << coat.repeated(8).trimmed();
        QTest::addRow("200,000 characters without a space") << QString(200000, QChar(u'가'));
        // The coat text is 24 characters long, so this repeats it 166,666 times and gives
        // 3,999,984 characters.
        QTest::addRow("4 million characters of words") << coat.repeated(4000000 / coat.size());
        // The emoji takes two UTF-16 units. After nameMeasuredChars - 1 letters its first half is
        // the last unit within the limit, so a plain cut there would split the pair.
        QTest::addRow("a character pair across the cut")
            << QString(ProductCard::nameMeasuredChars - 1, QChar('a')) + QString::fromUtf8("😀") +
                   QString(50, 'b');
    }

    void longNameTakesAtMostTwoLines() {
        QFETCH(QString, name);
        serve(QJsonArray{product(1, name, {"naver"}), product(2, "짧은 이름", {"naver"})});
        QPointer<MyApp> root = test_app::makeRoot(1400, 900);
        ProductLogic logic;
        auto* page = new ProductPage(&logic, nullptr);
        root->navigator()->replaceAll(page);
        awaitTask(logic.loadData());
        const auto cards = page->cards();
        // The model keeps the full name whatever its length; shortening is a matter for the label
        // alone.
        QCOMPARE(cards[0]->product().name.size(), name.size());
        auto* label = cards[0]->findChild<QLabel*>("productName");
        QTRY_VERIFY(label->isVisible());
        // Grabbing paints the label, so the text is read after it has been laid out and drawn.
        QVERIFY(!label->grab().isNull());
        const QString shown = label->text();
        // One line break means exactly two lines. The first line must be an unchanged start of the
        // name, so nothing is lost or altered before the break.
        QCOMPARE(shown.count(QChar('\n')), 1);
        QVERIFY(shown.endsWith(QChar(0x2026)));
        QVERIFY(name.startsWith(shown.section(QChar('\n'), 0, 0)));
        // The tooltip is what the label holds: the whole name when short, else its start and an ellipsis.
        const QString held = label->toolTip();
        if (name.size() <= ProductCard::nameMeasuredChars) {
            QCOMPARE(held, name);
        } else {
            // The extra one is the ellipsis. What precedes it must be a true start of the name and
            // must not end in the first half of a surrogate pair.
            QVERIFY2(held.size() <= ProductCard::nameMeasuredChars + 1,
                     qPrintable(QString::number(held.size())));
            QVERIFY(held.endsWith(QChar(0x2026)));
            QVERIFY(name.startsWith(held.chopped(1)));
            QVERIFY(!held.chopped(1).back().isHighSurrogate());
        }
        QVERIFY(label->sizeHint().width() <= 520);
        // A short neighbour keeps its plain text, without a break or an ellipsis.
        QCOMPARE(cards[1]->findChild<QLabel*>("productName")->text(), QStringLiteral("짧은 이름"));
        delete root;
    }

    // Cards follow the page's width down to the window's minimum: no sideways scrolling, every arrow in
    // view, whether cards are closed, open with many options and long registrations, being edited or
    // ticked for linking. The page sits beside the main window's 240-wide sidebar, as it does there.
    void cardsFollowTheWindowWidth_data() {
        QTest::addColumn<QSize>("window");
        QTest::addRow("900 x 700 (held at the window's minimum)") << QSize(900, 700);
        QTest::addRow("the window's minimum") << QSize(1024, 720);
        QTest::addRow("1280 x 800") << QSize(1280, 800);
        QTest::addRow("1920 x 1080") << QSize(1920, 1080);
    }

    void cardsFollowTheWindowWidth() {
        QFETCH(QSize, window);
        const QString longName = QString("오버핏 울 블렌드 더블 브레스티드 롱 코트 ").repeated(6).trimmed();
        // The widest case: a long name, four marketplaces and, from the loops below, 4 colours x 4
        // sizes = 16 options with ids 1 to 16.
        QJsonObject many = product(1, longName, {"naver", "zigzag", "ably", "cafe24"});
        QJsonArray options;
        for (const QString& colour : {"블랙", "아이보리", "차콜", "네이비"})
            for (const QString& size : {"S", "M", "L", "XL"})
                options << QJsonObject{{"id", options.size() + 1},
                                       {"option_config", colour + " / " + size + " / 기모 안감 추가"}};
        many.insert("options", options);
        serve(QJsonArray{many, product(2, "짧은 이름", {"naver"}), product(3, longName, {})});
        QJsonArray registrations;
        for (const char* market : {"NAVER", "지그재그", "cafe24"})
            registrations << QJsonObject{
                {"platform_name", market}, {"product_name", longName}, {"sale_price", "129000"}};
        backend->on("GET", "/service/product/1/stat",
                    Response::json(200, QJsonObject{{"data", registrations}}));

        QPointer<MyApp> root = test_app::makeRoot(window.width(), window.height());
        // The window refuses to go below its minimum, so the 900 row really runs at the minimum
        // width.
        QCOMPARE(root->width(), std::max(window.width(), root->minimumWidth()));
        // A fixed 240 for the sidebar and no margins or spacing leave the page the rest: 784 of a
        // shell 1024 wide.
        auto* shell = new QWidget();
        auto* row = new QHBoxLayout(shell);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto* sidebar = new QWidget(shell);
        sidebar->setFixedWidth(240);
        row->addWidget(sidebar);
        ProductLogic logic;
        auto* page = new ProductPage(&logic, nullptr, shell);
        row->addWidget(page, 1);
        root->navigator()->replaceAll(shell);
        awaitTask(logic.loadData());
        auto* list = page->findChild<QScrollArea*>("productList");
        QVERIFY(list);

        // Returns an empty string when everything fits, otherwise a sentence naming the first
        // problem. Comparing it with an empty string lets the check retry until layout settles and
        // prints the reason if it never does.
        auto fits = [&](const char* when) {
            QCoreApplication::sendPostedEvents();
            QWidget* viewport = list->viewport();
            // A hidden bar with a range above 0 also counts, since the content would still be
            // wider than the view.
            if (list->horizontalScrollBar()->isVisible() || list->horizontalScrollBar()->maximum() > 0)
                return QString("%1: a sideways scroll bar (page %2 wide)").arg(when).arg(page->width());
            for (ProductCard* card : page->cards()) {
                // QRect::right() is left + width - 1, so a card flush with the edge ends at
                // viewport width - 1 and passes.
                const QRect onScreen(card->mapTo(viewport, QPoint()), card->size());
                if (onScreen.left() < 0 || onScreen.right() >= viewport->width())
                    return QString("%1: card %2 spans %3..%4 of %5")
                        .arg(when)
                        .arg(card->product().id)
                        .arg(onScreen.left())
                        .arg(onScreen.right())
                        .arg(viewport->width());
                auto* arrow = card->findChild<QToolButton*>("expandButton");
                const QRect arrowRect(arrow->mapTo(viewport, QPoint()), arrow->size());
                if (!arrow->isVisible() || arrowRect.right() >= viewport->width() || arrowRect.width() < 32)
                    return QString("%1: the arrow of card %2 is out of view")
                        .arg(when)
                        .arg(card->product().id);
            }
            return QString();
        };
        QTRY_COMPARE(fits("closed"), QString());
        // Cards take the list's whole width, whatever it is.
        for (ProductCard* card : page->cards())
            QCOMPARE(card->width(), page->cards().first()->width());
        QVERIFY(page->cards().first()->width() >= list->viewport()->width() - 8 - 1);
        const QString shownName = page->cards().first()->findChild<QLabel*>("productName")->text();
        QVERIFY(shownName.endsWith(QChar(0x2026)));
        QVERIFY(shownName.count(QChar('\n')) <= 1);

        ProductCard* first = page->cards().first();
        first->_toggleExpand();
        QTRY_VERIFY(first->findChild<QWidget*>("registrations") &&
                    first->findChildren<QWidget*>("registrationRow").size() == 3);
        // Waits past the end of the slide, so that the geometry checked next is final and not a
        // frame on the way.
        QTest::qWait(ProductCard::animationMs + 50);
        QTRY_COMPARE(fits("opened"), QString());
        // Every chip within the card, wrapped onto further rows as needed.
        QSet<int> chipRows;
        // Distinct top positions are counted as rows. Sixteen chips on more than one row show that
        // they wrapped instead of running out of the card.
        for (QLabel* chip : first->findChildren<QLabel*>("optionChip")) {
            const QRect r(chip->mapTo(first, QPoint()), chip->size());
            QVERIFY2(r.right() < first->width(), qPrintable(chip->text()));
            chipRows << r.top();
        }
        QCOMPARE(first->findChildren<QLabel*>("optionChip").size(), 16);
        QVERIFY(chipRows.size() > 1);
        // Nothing squeezed: the card is as tall as its wrapped content needs, every chip and row in view.
        QTRY_COMPARE(first->height(), first->heightForWidth(first->width()));
        auto* details = first->findChild<QWidget*>("cardDetails");
        // The point just under each chip is mapped into the details area and must not lie below
        // its bottom edge, otherwise the chip would be cut off.
        for (QLabel* chip : first->findChildren<QLabel*>("optionChip"))
            QVERIFY(chip->mapTo(details, QPoint(0, chip->height())).y() <= details->height());
        for (QWidget* registration : first->findChildren<QWidget*>("registrationRow")) {
            QVERIFY(registration->height() >= 80);
            QVERIFY(registration->mapTo(details, QPoint(0, registration->height())).y() <= details->height());
        }
        for (QWidget* unlink : first->findChildren<QPushButton*>("unlinkButton"))
            QVERIFY(QRect(unlink->mapTo(first, QPoint()), unlink->size()).right() < first->width());

        // Two kinds of edit are open at once on different cards, since each puts its own fields in
        // the row. Both are cancelled before linking mode is tried, so the two states are measured
        // separately.
        first->_startEditingPrice();
        page->cards()[1]->_startEditingName();
        QTRY_COMPARE(fits("editing"), QString());
        first->_cancelEditingPrice();
        page->cards()[1]->_cancelEditingName();

        logic.toggleConnectionMode();
        QTRY_COMPARE(fits("linking"), QString());
        delete root;
    }

    void cardEditingSendsOnlyRealChanges() {
        serve(QJsonArray{product(4, "이름", {"naver"})});
        backend->on("POST", "/service/product/change-price", Response::json(200, QJsonObject{}));
        backend->on("POST", "/service/product/change-name", Response::json(200, QJsonObject{}));
        QPointer<MyApp> root = test_app::makeRoot(1400, 900);
        ProductLogic logic;
        auto* page = new ProductPage(&logic, nullptr);
        root->navigator()->replaceAll(page);
        awaitTask(logic.loadData());
        ProductCard* card = page->cards().first();

        card->_startEditingPrice();
        // The field is looked up again after each start instead of being kept from the edit
        // before.
        auto* field = card->findChild<QLineEdit*>("priceField");
        QCOMPARE(field->text(), QStringLiteral("10,000"));
        card->_savePrice(); // unchanged: nothing sent
        QVERIFY(!card->isEditingPrice());
        card->_startEditingPrice();
        field = card->findChild<QLineEdit*>("priceField");
        field->clear();
        card->_savePrice(); // empty does not parse: nothing sent
        card->_startEditingPrice();
        field = card->findChild<QLineEdit*>("priceField");
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("20000"));
        QCOMPARE(field->text(), QStringLiteral("20,000"));
        QTest::keyClick(field, Qt::Key_Return);
        // The count of one also covers the two saves above: had the unchanged or the empty price
        // been sent, there would be more.
        QTRY_COMPARE(backend->requestsTo("/service/product/change-price").size(), 1);
        QCOMPARE(backend->requestsTo("/service/product/change-price")
                     .first()
                     .json()
                     .toObject()
                     .value("productPrice")
                     .toDouble(),
                 20000.0);

        card->_startEditingName();
        card->_saveName(); // unchanged name: nothing sent
        QVERIFY(backend->requestsTo("/service/product/change-name").isEmpty());
        // The arrow only cancels an edit.
        card->_startEditingName();
        // While a name is being edited the arrow ends the edit and does nothing more; the card
        // stays closed.
        card->_toggleExpand();
        QVERIFY(!card->isEditingName());
        QVERIFY(!card->isExpanded());
        delete root;
    }
};

// Runs the private slots as tests. A slot ending in _data fills the rows for the slot named
// without that ending, which then runs once per row. The moc file has to be included because the
// class is declared in a source file.
QTEST_MAIN(TstProduct)
#include "tst_product.moc"
