/*
 * Checks the price arithmetic by itself and then the page built on top of it. The table test takes
 * raw field text through parsing, optional yuan conversion, quoting and formatting, and compares
 * the strings a user would see. The page test types into real fields, finds widgets by object name
 * and lets the page store its records in a CalculateLogic that the test also inspects. That test
 * is one continuous scenario: each step relies on the fields and records left by the steps before
 * it, so they can't be reordered.
 */
#include "features/calculate/calculate_logic.h"
#include "features/calculate/calculate_page.h"
#include "features/calculate/price_calculator.h"
#include "test_app.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

namespace pc = price_calculator;

class TstCalculate : public QObject {
    Q_OBJECT

private:
    // Searches the whole subtree and aborts the test program if nothing matches, which is why
    // callers use the result without a null check. Names repeat across history entries, so pass
    // the entry itself as the root to read one entry's labels.
    template <typename T> static T* find(const QWidget& page, const char* name) {
        auto* widget = page.findChild<T*>(QString::fromLatin1(name));
        if (!widget)
            qFatal("no widget named %s", name);
        return widget;
    }

    static void retype(QLineEdit* field, const QString& text) {
        // With everything selected, the first key replaces the old text. An empty text would send
        // no keys and leave the field as it was.
        field->selectAll();
        QTest::keyClicks(field, text);
    }

    // History entries top to bottom, once replaced ones are gone and new ones are laid out.
    static QList<QWidget*> entries(const QWidget& page) {
        // processEvents() alone does not carry out deleteLater() requests posted at this event
        // loop level, so replaced entries would still be found below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        QList<QWidget*> shown = page.findChildren<QWidget*>(QStringLiteral("historyEntry"));
        // findChildren() follows the object tree, not the screen, so the entries are ordered by
        // their laid-out y position. That is why pending layout events are processed first.
        std::sort(shown.begin(), shown.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
        return shown;
    }

private slots:
    void initTestCase() { test_app::prepare(); }

    // Each row holds raw input text followed by the expected display text. A null rate selects the
    // won path, whereas any non-null rate, even an unusable one, goes through the yuan conversion.
    void computation_data() {
        QTest::addColumn<QString>("cost");
        QTest::addColumn<QString>("rate"); // null on the won tab
        QTest::addColumn<QString>("coupon");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("extra");
        QTest::addColumn<QString>("costKrw");
        QTest::addColumn<QStringList>("prices");
        QTest::addColumn<QStringList>("margins");
        QTest::addColumn<QString>("net");
        QTest::addColumn<QString>("couponShown");

        const QStringList zeros{"0", "0", "0"};
        const QStringList zeroMargins{"0.0", "0.0", "0.0"};
        // The expected figures agree with cost / (1 - coupon - margin) rounded to the nearest 500.
        // The lowest price is 10,000 / 0.42 = 23,810, which gives 24,000. Its real margin is
        // (24,000 * 0.82 - 10,000) / 24,000 = 40.3 %. The net receipt belongs to the recommended
        // price: 27,000 * 0.82 = 22,140.
        QTest::addRow("10000 won with the default rates")
            << "10000" << QString() << "18"
            << "40"
            << "50"
            << "10,000" << QStringList{"24,000", "27,000", "31,500"} << QStringList{"40.3", "45.0", "50.3"}
            << "22,140"
            << "18";
        // 1 - 0.60 - 0.40 leaves nothing to divide by. All prices, margins and the net receipt
        // then become 0, while the cost and the coupon are still shown as entered.
        QTest::addRow("coupon 60 and target 40 leave no positive divisor")
            << "10000" << QString() << "60"
            << "40"
            << "50"
            << "10,000" << zeros << zeroMargins << "0"
            << "60";
        QTest::addRow("cost 0 gives three prices of 0") << "0" << QString() << "18"
                                                        << "40"
                                                        << "50"
                                                        << "0" << zeros << zeroMargins << "0"
                                                        << "18";
        // The separator is not stripped or read as a decimal point: the whole text counts as
        // unreadable and yields 0, not 1 or 1,000.
        QTest::addRow("a thousands separator makes the cost 0") << "1,000" << QString() << "18"
                                                                << "40"
                                                                << "50"
                                                                << "0" << zeros << zeroMargins << "0"
                                                                << "18";
        QTest::addRow("50 yuan at 220 won is 11,000 won")
            << "50"
            << "220"
            << "18"
            << "40"
            << "50"
            << "11,000" << QStringList{"26,000", "29,500", "34,500"} << QStringList{"39.7", "44.7", "50.1"}
            << "24,190"
            << "18";
        // Only the displayed rate drops to 28; the prices still use 29. 10,000 / (1 - 0.29 - 0.40)
        // = 32,258 gives 32,500, whereas 28 would give 31,500. In doubles 0.29 * 100 lies just
        // below 29, so cutting off the fraction shows 28.
        QTest::addRow("coupon 29 is shown as 28") << "10000" << QString() << "29"
                                                  << "40"
                                                  << "50"
                                                  << "10,000" << QStringList{"32,500", "38,500", "47,500"}
                                                  << QStringList{"40.2", "45.0", "49.9"} << "27,335"
                                                  << "28";
        QTest::addRow("an infinite cost counts as 0") << "inf" << QString() << "18"
                                                      << "40"
                                                      << "50"
                                                      << "0" << zeros << zeroMargins << "0"
                                                      << "18";
        // With the coupon at 0 the lowest price is 10,000 / 0.60 = 16,667, rounded to 16,500, and
        // the net receipt equals the recommended price of 18,000.
        QTest::addRow("a not-a-number coupon counts as 0")
            << "10000" << QString() << "nan"
            << "40"
            << "50"
            << "10,000" << QStringList{"16,500", "18,000", "20,000"} << QStringList{"39.4", "44.4", "50.0"}
            << "18,000"
            << "0";
        // The rate is unusable but not null, so the row still takes the conversion path, where a
        // rate of 0 turns 50 yuan into a cost of 0.
        QTest::addRow("an infinite exchange rate counts as 0") << "50"
                                                               << "-inf"
                                                               << "18"
                                                               << "40"
                                                               << "50"
                                                               << "0" << zeros << zeroMargins << "0"
                                                               << "18";
    }

    void computation() {
        QFETCH(QString, cost);
        QFETCH(QString, rate);
        QFETCH(QString, coupon);
        QFETCH(QString, target);
        QFETCH(QString, extra);
        const double input = pc::parseNumber(cost);
        // isNull(), not isEmpty(), tells the tabs apart, so an empty but non-null rate would still
        // count as yuan input.
        const double costKrw = rate.isNull() ? input : pc::convertYuan(input, pc::parseNumber(rate));
        const pc::Quote q =
            pc::quote(costKrw, pc::parsePercent(coupon), pc::parsePercent(target), pc::parsePercent(extra));

        // QTEST compares with the current row's column of that name, so the string must match a
        // column added in computation_data().
        QTEST(pc::formatWon(q.costKrw), "costKrw");
        QTEST((QStringList{pc::formatWon(q.minPrice), pc::formatWon(q.recommendedPrice),
                           pc::formatWon(q.extraPrice)}),
              "prices");
        QTEST((QStringList{pc::formatMargin(q.minRealMargin), pc::formatMargin(q.recommendedRealMargin),
                           pc::formatMargin(q.extraRealMargin)}),
              "margins");
        QTEST(pc::formatWon(q.netReceipt), "net");
        QTEST(pc::formatPercent(q.couponRate), "couponShown");
        // Holds for every row: the three prices are multiples of 500, and 0 passes as well.
        for (double price : {q.minPrice, q.recommendedPrice, q.extraPrice})
            QCOMPARE(std::fmod(price, 500.0), 0.0);
    }

    void pageRecomputesRecordsAndKeepsEachTabsFields() {
        // Declared before the page, so it is destroyed after it; the page holds a pointer to this
        // object.
        CalculateLogic logic;
        CalculatePage page(&logic);
        page.resize(1440, 860);
        // isVisible() is false for children of a window that was never shown, so the visibility
        // checks below depend on this call.
        page.show();

        auto* record = find<QPushButton>(page, "recordButton");
        QCOMPARE(find<QLabel>(page, "recommendedPrice")->text(), QStringLiteral("0원"));
        QVERIFY(!record->isEnabled());
        QVERIFY(find<QLabel>(page, "historyEmpty")->isVisible());
        QCOMPARE(find<QLabel>(page, "historyEmpty")->text(), QStringLiteral("기록이 없습니다."));

        // Only the cost is typed. The coupon of 18 % and the margins of 40 % and 50 % in the
        // expected texts are the page's initial values.
        retype(find<QLineEdit>(page, "krwCostField"), QStringLiteral("10000"));
        QCOMPARE(find<QLabel>(page, "minPrice")->text(), QStringLiteral("24,000원"));
        QCOMPARE(find<QLabel>(page, "recommendedPrice")->text(), QStringLiteral("27,000원"));
        QCOMPARE(find<QLabel>(page, "extraPrice")->text(), QStringLiteral("31,500원"));
        QCOMPARE(find<QLabel>(page, "recommendedRealMargin")->text(), QStringLiteral("실마진 45.0%"));
        QCOMPARE(find<QLabel>(page, "extraSubtitle")->text(), QStringLiteral("마진 50%"));
        QCOMPARE(find<QLabel>(page, "summaryLine")->text(),
                 QStringLiteral("원가 10,000원 기준 · 쿠폰 18% 적용 · 목표 마진 40%"));
        QCOMPARE(find<QLabel>(page, "netReceiptLine")->text(),
                 QStringLiteral("추천가 27,000원 기준 실수령액: 22,140원"));
        QVERIFY(record->isEnabled());
        QTest::mouseClick(record, Qt::LeftButton);
        QCOMPARE(logic.records().size(), 1);

        // The yuan tab has its own fields and a read-only won cost.
        QTest::mouseClick(find<QPushButton>(page, "cnyTab"), Qt::LeftButton);
        QCOMPARE(page.selectedTab(), 1);
        QVERIFY(!find<QLineEdit>(page, "krwCostField")->isVisible());
        // The yuan tab has no cost yet, so the shared result labels go back to 0 and the record
        // button is disabled, although the won tab still holds a valid cost.
        QCOMPARE(find<QLabel>(page, "recommendedPrice")->text(), QStringLiteral("0원"));
        QVERIFY(!record->isEnabled());
        retype(find<QLineEdit>(page, "cnyCostField"), QStringLiteral("50"));
        auto* converted = find<QLineEdit>(page, "cnyConvertedField");
        QVERIFY(converted->isReadOnly());
        // 50 yuan at the initial rate of 220 is 11,000. This grouped text is for display: fed back
        // through parseNumber() it would read as 0, as the separator row above shows.
        QCOMPARE(converted->text(), QStringLiteral("11,000"));
        QCOMPARE(find<QLabel>(page, "summaryLine")->text(),
                 QStringLiteral("환산 원가 11,000원 기준 · 쿠폰 18% 적용 · 목표 마진 40%"));
        // The same button serves both tabs and records whichever one is selected, here the yuan
        // quote.
        QTest::mouseClick(record, Qt::LeftButton);

        // Fetched only after both recordings. The list holds plain pointers to entry widgets, so
        // it has to be fetched again after any change to the history.
        QList<QWidget*> shown = entries(page);
        QCOMPARE(shown.size(), 2);
        QCOMPARE(find<QLabel>(*shown[0], "historyCurrency")->text(), QStringLiteral("CNY 계산"));
        QCOMPARE(find<QLabel>(*shown[0], "historyCost")->text(), QStringLiteral("   원가 50.0¥ (11,000원)"));
        QCOMPARE(find<QLabel>(*shown[0], "historyDetailLine")->text(),
                 QStringLiteral("• 중국 원가: 50.0¥ (환율 220.0원) -> 환산 11,000원"));
        QCOMPARE(find<QLabel>(*shown[1], "historyCost")->text(), QStringLiteral("   원가 10,000원"));
        QCOMPARE(find<QLabel>(*shown[1], "historyNetReceipt")->text(),
                 QStringLiteral("추천가 기준 실수령액: 22,140원"));

        // Closing the top entry removes the newer record, without asking.
        QTest::mouseClick(find<QToolButton>(*shown[0], "deleteRecordButton"), Qt::LeftButton);
        QCOMPARE(logic.records().size(), 1);
        // The remaining record is the won one, so the entry's close button removed the record it
        // displays and not simply the first one made.
        QCOMPARE(logic.records().first().currency(), QStringLiteral("KRW"));
        // The old list may still point to the removed entry, so it is replaced before shown[0] is
        // used again.
        shown = entries(page);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(find<QLabel>(*shown[0], "historyCurrency")->text(), QStringLiteral("KRW 계산"));

        // Back on the won tab everything typed there is still in place, and the yuan side kept its cost.
        QTest::mouseClick(find<QPushButton>(page, "krwTab"), Qt::LeftButton);
        QCOMPARE(find<QLineEdit>(page, "krwCostField")->text(), QStringLiteral("10000"));
        QCOMPARE(find<QLabel>(page, "recommendedPrice")->text(), QStringLiteral("27,000원"));
        // Text can be read from a field on the hidden tab too, so this checks the yuan cost
        // without switching back.
        QCOMPARE(find<QLineEdit>(page, "cnyCostField")->text(), QStringLiteral("50"));

        logic.deleteRecord(5); // outside the list: nothing happens
        QCOMPARE(logic.records().size(), 1);
    }
};

QTEST_MAIN(TstCalculate)
#include "tst_calculate.moc"
