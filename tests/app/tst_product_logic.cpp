// The catalogue model without a window: records, answers, filters and pages, the linking selection, and
// the writes with what they tell the person.
#include "await_task.h"
#include "backend_test.h"
#include "core/global/market.h"
#include "domain_test.h"
#include "fake_backend.h"
#include "features/order/order_logic.h"
#include "features/product/product_logic.h"
#include "product_catalogue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

using Response = FakeBackend::Response;
using namespace product_catalogue;

// Tests ProductLogic directly, with awaited tasks in place of a page. Most tests are tables: a
// _data slot lists inputs and outcomes, and its partner feeds them through the fake backend and
// compares the model, the requests sent and the messages shown.
class TstProductLogic : public BackendTest {
    Q_OBJECT

    void serve(const QJsonValue& body) { product_catalogue::serve(backend, body); }

private slots:
    // Each expected value is the whole record flattened to id|name|price|markets|options, so a row
    // also shows that the fields it does not mention keep their defaults.
    void records_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected"); // id|name|price|markets|options
        QTest::addRow("missing name") << QByteArray("{\"id\":1}") << "1|이름 없음|0||";
        QTest::addRow("null name") << QByteArray("{\"id\":\"7\",\"represent_product_name\":null}")
                                   << "7|이름 없음|0||";
        // An id with a fraction is not rounded: 12.5 reads as 0, the same value as a missing id.
        QTest::addRow("id 12.0 is no whole number") << QByteArray("{\"id\":12.5}") << "0|이름 없음|0||";
        QTest::addRow("price as text")
            << QByteArray("{\"id\":1,\"sale_price\":\"10000\"}") << "1|이름 없음|10000||";
        // Text is converted as a plain number, so a thousands separator makes the whole price 0
        // instead of 10 or 10000.
        QTest::addRow("price with separator is 0")
            << QByteArray("{\"id\":1,\"sale_price\":\"10,000\"}") << "1|이름 없음|0||";
        QTest::addRow("represent price wins")
            << QByteArray("{\"id\":1,\"represent_sale_price\":5000,\"sale_price\":9000}")
            << "1|이름 없음|5000||";
        // Presence decides, not value: 0 and "a" both count as registered. The resulting order is
        // the model's own, with cafe24 before ably, and does not follow the record.
        QTest::addRow("naver_no 0 counts, null does not")
            << QByteArray("{\"id\":1,\"naver_no\":0,\"zigzag_no\":null,\"ably_no\":\"a\",\"cafe24_no\":3}")
            << "1|이름 없음|0|naver,cafe24,ably|";
        QTest::addRow("options as JSON text")
            << QJsonDocument(
                   QJsonObject{{"id", 1}, {"options", "[{\"id\":5,\"option_config\":\"블랙 / M\"}]"}})
                   .toJson()
            << "1|이름 없음|0||5:블랙 / M";
        QTest::addRow("invalid options text")
            << QByteArray("{\"id\":1,\"options\":\"[{oops\"}") << "1|이름 없음|0||";
        // Four elements give two options. One has id 0 and an empty text; the other turns the text
        // id "9" and the numeric option 3 into 9:3.
        QTest::addRow("option with only a name, and an empty one")
            << QByteArray("{\"id\":1,\"options\":[{\"option_name\":\"x\"},{},{\"id\":\"9\",\"option_config\":"
                          "3},\"text\"]}")
            << "1|이름 없음|0||0:,9:3";
    }

    // Parses one record without a backend and joins the result into the flattened form. Text that
    // is not a JSON object would become an empty object and read as a product of defaults.
    void records() {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        const Product p = Product::fromJson(QJsonDocument::fromJson(json).object());
        QStringList markets, options;
        for (const MarketType* m : p.platforms)
            markets << m->key;
        for (const ProductOption& o : p.options)
            options << QString("%1:%2").arg(o.id).arg(o.optionConfig);
        QCOMPARE(QString("%1|%2|%3|%4|%5")
                     .arg(p.id)
                     .arg(p.name)
                     .arg(p.price)
                     .arg(markets.join(','), options.join(',')),
                 expected);
    }

    // "old" stands for the catalogue loaded beforehand. Rows that expect it describe answers that
    // must be rejected whole, leaving the earlier list in place.
    void catalogueAnswers_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("names");
        QTest::addRow("bare list") << QByteArray("[{\"id\":1,\"represent_product_name\":\"a\"}]") << 200
                                   << QStringList{"a"};
        QTest::addRow("data envelope")
            << QByteArray("{\"result\":false,\"data\":[{\"id\":1,\"represent_product_name\":\"a\"}]}") << 200
            << QStringList{"a"};
        QTest::addRow("data not a list keeps previous")
            << QByteArray("{\"data\":{\"id\":1}}") << 200 << QStringList{"old"};
        // Stricter than a missing or null name, which gets a default: a name of the wrong type
        // rejects the entire answer.
        QTest::addRow("a name that is a number fails the read")
            << QByteArray("[{\"id\":1,\"represent_product_name\":5}]") << 200 << QStringList{"old"};
        QTest::addRow("a non-object element fails the read")
            << QByteArray("[1]") << 200 << QStringList{"old"};
        // Only status 200 is accepted here. A 201 with a perfectly readable list is still treated
        // as a failure.
        QTest::addRow("201 keeps previous")
            << QByteArray("[{\"id\":1,\"represent_product_name\":\"a\"}]") << 201 << QStringList{"old"};
        QTest::addRow("500 keeps previous") << QByteArray("{}") << 500 << QStringList{"old"};
        // A date that cannot be read counts as missing, so products 2 and 3 both come before the
        // dated one.
        QTest::addRow("missing dates sort first")
            << QByteArray("[{\"id\":1,\"represent_product_name\":\"dated\",\"reg_date\":\"2026-01-01T00:00:"
                          "00Z\"},{\"id\":2,\"represent_product_name\":\"undated\"},{\"id\":3,\"represent_"
                          "product_name\":\"bad\",\"reg_date\":\"yesterday\"}]")
            << 200 << QStringList{"undated", "bad", "dated"};
    }

    void catalogueAnswers() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QStringList, names);
        ProductLogic logic;
        // The first load and the reload use different paths, so the seeded list and the answer
        // under test do not interfere.
        backend->on("GET", "/service/product", Response::json(200, QJsonArray{product(9, "old", {})}));
        awaitTask(logic.loadData());
        backend->on("GET", "/service/product/reload", Response::text(status, body, "application/json"));
        // Created after the first load, so that it counts the signals of the reload alone.
        QSignalSpy changed(&logic, &ProductLogic::changed);
        awaitTask(logic.loadDataReload());
        QCOMPARE(changed.count(), 1); // always notifies
        // The leading :: is needed because the fetched column is also called names and hides the
        // function.
        QStringList got = ::names(logic.products());
        // Two products without a usable date tie, and their order is not part of the rule. The
        // first two entries are put in a fixed order before comparing; the dated product must
        // still be third.
        if (QTest::currentDataTag() == QByteArray("missing dates sort first"))
            std::sort(got.begin(), got.begin() + 2,
                      [](const QString& a, const QString&) { return a == "undated"; });
        QCOMPARE(got, names);
    }

    // The page size is ten: 21 products make three pages with 21 - 20 = 1 on the last. An empty
    // catalogue has no pages at all.
    void filtersAndPaging_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("lastPageSize");
        QTest::addRow("20 products") << 20 << 2 << 10;
        QTest::addRow("21 products") << 21 << 3 << 1;
        QTest::addRow("23 products") << 23 << 3 << 3;
        QTest::addRow("none") << 0 << 0 << 0;
    }

    void filtersAndPaging() {
        QFETCH(int, count);
        QFETCH(int, pages);
        QFETCH(int, lastPageSize);
        serve(catalogue(count));
        ProductLogic logic;
        awaitTask(logic.loadData());
        QCOMPARE(logic.pageCount(), pages);
        logic.goToLastPage();
        // With nothing to show, the current page is 1 while the page count is 0, so code must not
        // assume that the current page is within the count.
        QCOMPARE(logic.currentPage(), std::max(1, pages));
        QCOMPARE(logic.pagedProducts().size(), lastPageSize);
        QSignalSpy changed(&logic, &ProductLogic::changed);
        logic.nextPage();
        logic.goToLastPage();
        QCOMPARE(changed.count(), 0); // at the end nothing happens
        if (pages > 1) {
            logic.goToFirstPage();
            QCOMPARE(logic.currentPage(), 1);
            logic.previousPage();
            // The jump to the first page gives the one signal. previousPage on page 1 does nothing
            // and stays silent.
            QCOMPARE(changed.count(), 1);
            QCOMPARE(logic.pagedProducts().first().name, QStringLiteral("상품 1"));
            logic.goToLastPage();
            logic.search("상품");
            QCOMPARE(logic.currentPage(), 1); // every search and filter goes back to page 1
        }
    }

    void filterRules() {
        serve(QJsonArray{product(1, "Naver Only AB", {"naver"}),
                         product(2, "naver and zigzag", {"naver", "zigzag"}), product(3, "nowhere", {}),
                         product(4, "ably only", {"ably"})});
        ProductLogic logic;
        awaitTask(logic.loadData());
        logic.search("ab");
        // The search ignores case and matches inside the name: "ab" finds both "AB" and "ably".
        QCOMPARE(names(logic.filteredProducts()), (QStringList{"Naver Only AB", "ably only"}));
        logic.clearSearch();
        logic.togglePlatformFilter("naver");
        // Switching naver off hides products that are on naver alone. One that is also on zigzag
        // stays, and so does one with no marketplace.
        QCOMPARE(names(logic.filteredProducts()), (QStringList{"naver and zigzag", "nowhere", "ably only"}));
        logic.toggleSingleLinkOnly(true);
        // Exactly one marketplace is required, so the product with two and the product with none
        // both go. The naver switch still applies on top of this.
        QCOMPARE(names(logic.filteredProducts()), (QStringList{"ably only"}));
        logic.togglePlatformFilter("naver");
        QCOMPARE(names(logic.filteredProducts()), (QStringList{"Naver Only AB", "ably only"}));
    }

    // Twenty-five products put the last page at 3. After the reload 12 products fill two pages, so
    // the current page is pulled back to 2, which shows 12 - 10 = 2 products.
    void reloadBeyondLastPageShowsLastPage() {
        serve(catalogue(25));
        ProductLogic logic;
        awaitTask(logic.loadData());
        logic.goToLastPage();
        QCOMPARE(logic.currentPage(), 3);
        serve(catalogue(12));
        awaitTask(logic.loadDataReload());
        QCOMPARE(logic.currentPage(), 2);
        QCOMPARE(logic.pagedProducts().size(), 2);
    }

    void selectability() {
        serve(QJsonArray{product(1, "n", {"naver"}), product(2, "nz", {"naver", "zigzag"}),
                         product(3, "c", {"cafe24"}), product(4, "ca", {"cafe24", "ably"}),
                         product(5, "z", {})});
        // The catalogue gives product 5 no marketplace, but its registrations name naver. This
        // mismatch shows which source the rule uses before and after the fetch.
        backend->on("GET", "/service/product/5/stat",
                    Response::json(200, QJsonArray{QJsonObject{{"platform", "naver"}}}));
        ProductLogic logic;
        awaitTask(logic.loadData());
        // Returns a copy taken from the model at the time of the call, or a default product when
        // the id is unknown.
        auto byId = [&](qint64 id) {
            for (const Product& p : logic.products())
                if (p.id == id)
                    return p;
            return Product{};
        };
        logic.toggleConnectionMode();
        for (qint64 id : {1, 2, 3, 4, 5})
            QVERIFY(logic.isProductSelectable(byId(id)));
        // Product 1 takes naver. Product 2 clashes because it has naver among its marketplaces,
        // even though its zigzag is free.
        logic.toggleProductSelection(byId(1));
        QVERIFY(!logic.isProductSelectable(byId(2)));
        QVERIFY(logic.isProductSelectable(byId(3)));
        QVERIFY(logic.isProductSelectable(byId(5))); // judged by its own marketplaces until read
        awaitTask(logic.fetchPlatformRegistrations(5));
        QVERIFY(!logic.isProductSelectable(byId(5))); // its registrations count once fetched
        logic.toggleProductSelection(byId(3));
        QVERIFY(!logic.isProductSelectable(byId(4)));
        logic.toggleProductSelection(byId(2)); // refused: nothing changes
        // The order is that of ticking, and the refused product 2 left no trace.
        QCOMPARE(logic.selectedProductIds(), (QList<qint64>{1, 3}));
        QVERIFY(logic.canConnect());
        logic.toggleProductSelection(byId(1)); // unticking is always possible
        QCOMPARE(logic.selectedProductIds(), (QList<qint64>{3}));
        // Leaving linking mode empties the selection, so product 3 is not still ticked the next
        // time.
        logic.toggleConnectionMode();
        QVERIFY(logic.selectedProductIds().isEmpty());
    }

    // cleared tells whether linking ended. On 201 and 500 the selection and the mode must stay as
    // they were, so the same products can be sent again.
    void linking_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("cleared");
        QTest::addRow("linked") << 200 << "상품 연결 완료" << true;
        QTest::addRow("refused") << 201 << "상품 연결 실패" << false;
        QTest::addRow("failed") << 500 << "오류가 발생했습니다." << false;
    }

    void linking() {
        QFETCH(int, status);
        QFETCH(QString, text);
        QFETCH(bool, cleared);
        serve(QJsonArray{product(7, "a", {"naver"}), product(3, "b", {"zigzag"}),
                         product(12, "c", {"cafe24"})});
        backend->on("POST", "/service/product/link", Response::json(status, QJsonObject{}));
        domain_test::RecordedFeedback window;
        QObject screen;
        ProductLogic logic;
        awaitTask(logic.loadData());
        logic.toggleConnectionMode();
        // Ticks in the order 7, 3, 12, which is not sorted, so the body checked below shows that
        // ids are sent in the order they were ticked.
        for (qint64 id : {7, 3, 12})
            for (const Product& p : logic.products())
                if (p.id == id)
                    logic.toggleProductSelection(p);
        // Forgets the requests made so far, so that a reload counted below can only come from
        // linking.
        backend->clearRequests();
        awaitTask(logic.linkProducts(&screen));
        QCOMPARE(backend->requestsTo("/service/product/link").first().json().toObject(),
                 (QJsonObject{{"productIds", QJsonArray{7, 3, 12}}}));
        QCOMPARE(window.text(), text);
        QCOMPARE(logic.selectedProductIds().isEmpty(), cleared);
        QCOMPARE(logic.isConnectionMode(), !cleared);
        QCOMPARE(backend->requestsTo("/service/product/reload").size(), cleared ? 1 : 0);
        QTRY_VERIFY(!window.busy());
    }

    // kept says whether the new value survives the answer. text is the message shown; it is empty
    // where a failure passes without one, as for any listed failure once the card is gone.
    void edits_data() {
        QTest::addColumn<bool>("price");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("cardGone");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("text");
        QTest::addRow("rename saved") << false << 200 << false << true << "이름 변경 완료";
        QTest::addRow("rename refused with 201") << false << 201 << false << false << "이름 변경 실패";
        QTest::addRow("rename failed") << false << 500 << false << false << "";
        QTest::addRow("rename refused after the card is gone") << false << 201 << true << false << "";
        QTest::addRow("rename failed after the card is gone") << false << 500 << true << false << "";
        QTest::addRow("price saved") << true << 200 << false << true << "가격 변경 완료";
        QTest::addRow("price refused") << true << 201 << false << false << "가격 변경 실패";
        QTest::addRow("price refused after the card is gone") << true << 201 << true << false << "";
    }

    void edits() {
        QFETCH(bool, price);
        QFETCH(int, status);
        QFETCH(bool, cardGone);
        QFETCH(bool, kept);
        QFETCH(QString, text);
        serve(QJsonArray{product(4, "원래 이름", {"naver"})});
        const QString path = price ? "/service/product/change-price" : "/service/product/change-name";
        // The answer takes 150 ms. That gap is needed to see the new value before it is confirmed
        // and to delete the card while the write is still under way.
        backend->on("POST", path, Response::json(status, QJsonObject{}, 150));
        backend->on("GET", "/service/order/reload",
                    Response::json(200, QJsonObject{{"result", true}, {"data", QJsonObject{}}}));
        domain_test::RecordedFeedback window;
        // The QPointer turns null when the card is deleted midway, so the delete at the end is
        // harmless in those rows.
        QPointer<QObject> card = new QObject();
        OrderLogic orders;
        ProductLogic logic;
        // Lets a saved edit refresh the orders too, which is counted below as one reload for
        // status 200 and none otherwise.
        logic.setOrderLogic(&orders);
        awaitTask(logic.loadData());
        // A copy taken before the edit, so the optimistic change to the model does not alter it.
        const Product before = logic.products().first();
        auto task = price ? logic.editProductPrice(card, before, 20000)
                          : logic.editProductName(card, before, "새 이름");
        // Optimistic: the model shows the new value at once.
        QCOMPARE(price ? logic.products().first().price : 0.0, price ? 20000.0 : 0.0);
        if (!price)
            QCOMPARE(logic.products().first().name, QStringLiteral("새 이름"));
        if (cardGone)
            delete card.data();
        awaitTask(std::move(task));
        const Product after = logic.products().first();
        // On a refusal or failure the old value must be back, even when the card that started the
        // edit no longer exists.
        QCOMPARE(price ? after.price == 20000 : after.name == "새 이름", kept);
        // The visible page has to agree with the full list; updating or restoring just one of them
        // would show here.
        QCOMPARE(logic.pagedProducts().first().name, after.name);
        const QJsonObject body = backend->requestsTo(path).first().json().toObject();
        QCOMPARE(body.value("productId").toInteger(), 4);
        if (price)
            QCOMPARE(body.value("productPrice").toDouble(), 20000.0);
        else
            QCOMPARE(body.value("productName").toString(), QStringLiteral("새 이름"));
        QCOMPARE(backend->requestsTo("/service/order/reload").size(), status == 200 ? 1 : 0);
        QCOMPARE(window.text(), text);
        QTRY_VERIFY(!window.busy());
        delete card.data();
    }

    void unlink_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::addRow("unlinked") << 200 << "링크 해제 완료";
        QTest::addRow("refused") << 201 << "링크 해제 실패";
        QTest::addRow("failed") << 500 << "오류가 발생했습니다.";
    }

    void unlink() {
        QFETCH(int, status);
        QFETCH(QString, text);
        serve(QJsonArray{product(4, "a", {"naver", "zigzag"})});
        backend->on(
            "GET", "/service/product/4/stat",
            Response::json(200, QJsonObject{{"data", QJsonArray{QJsonObject{{"platform", "naver"}},
                                                                QJsonObject{{"platform", "zigzag"}}}}}));
        backend->on("POST", "/service/product/unlink", Response::json(status, QJsonObject{}));
        domain_test::RecordedFeedback window;
        QObject screen;
        ProductLogic logic;
        awaitTask(logic.loadData());
        // The registrations are read first, so that there is something cached for the unlink to
        // drop or keep.
        awaitTask(logic.fetchPlatformRegistrations(4));
        QCOMPARE(logic.getPlatformRegistrations(4).size(), 2);
        awaitTask(logic.unlinkPlatform(&screen, 4, "zigzag"));
        QCOMPARE(backend->requestsTo("/service/product/unlink").first().json().toObject(),
                 (QJsonObject{{"productId", 4}, {"platform", "zigzag"}}));
        QCOMPARE(window.text(), text);
        // After a successful unlink the cached registrations are thrown away, both of them, so the
        // next use has to read again. On 201 and 500 they stay.
        QCOMPARE(logic.hasRegistrations(4), status != 200);
        QTRY_VERIFY(!window.busy());
    }

    // An empty object, data of the wrong type and a server error all end as zero registrations
    // instead of an error.
    void registrationReads_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("count");
        QTest::addRow("list")
            << 200
            << QByteArray("[{\"platform_name\":\"NAVER\",\"product_name\":\"x\",\"sale_price\":\"1000\"}]")
            << 1;
        QTest::addRow("object without data") << 200 << QByteArray("{}") << 0;
        QTest::addRow("data not a list") << 200 << QByteArray("{\"data\":3}") << 0;
        QTest::addRow("server error") << 500 << QByteArray("{}") << 0;
    }

    void registrationReads() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, count);
        backend->on("GET", "/service/product/8/stat", Response::text(status, body, "application/json"));
        ProductLogic logic;
        QSignalSpy changed(&logic, &ProductLogic::changed);
        auto task = logic.fetchPlatformRegistrations(8);
        // True before the task is awaited: the loading mark is set as soon as the call is made, so
        // a card can show it at once.
        QVERIFY(logic.isLoadingRegistrations(8));
        awaitTask(std::move(task));
        QVERIFY(!logic.isLoadingRegistrations(8));
        // A read that failed or found nothing still counts as done. Use the list's size, not this
        // flag, to tell whether there are any registrations.
        QVERIFY(logic.hasRegistrations(8));
        QCOMPARE(logic.getPlatformRegistrations(8).size(), count);
        // One signal when loading starts and one when it ends, also on failure. Without the second
        // a card would keep showing the loading state.
        QCOMPARE(changed.count(), 2);
        if (count)
            QCOMPARE(logic.getPlatformRegistrations(8).first().price, 1000.0);
    }
};

// The test object has to live in a running Qt application, which this macro sets up, because the
// tasks and the fake backend need an event loop.
QTEST_MAIN(TstProductLogic)
#include "tst_product_logic.moc"
