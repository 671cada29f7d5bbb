/*
 * Checks small helpers that stand apart from one another: market constants, badges, number input,
 * tooltips, connector lines, link registration and forwarding, single start, stall timing, save
 * folders and the time zone. Tests with many cases come in pairs, where the function ending in
 * _data fills a table and its partner runs once per row. There is no per-test setup, so tests that
 * touch process-wide state, such as the link handler, the stall meter or the TZ variable, set
 * their own starting point or undo their changes.
 */
#include "await_task.h"
#include "core/global/link_handler.h"
#include "core/global/market.h"
#include "core/global/single_instance.h"
#include "core/global/stall_meter.h"
#include "core/global/time_zone.h"
#include "core/global/url_scheme.h"
#include "core/ui/conditional_tooltip.h"
#include "core/ui/lshape_painter.h"
#include "core/ui/platform_badge.h"
#include "core/ui/save_file_dialog.h"
#include "core/ui/thousands_separator_input_formatter.h"
#include "test_app.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <QtTest>

class TstSharedHelpers : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { test_app::prepare(); }

    // Markets are compared by address: fromKey() must return a pointer to the one constant, not to
    // an equal copy. An unknown key gives null, so callers have to check the result.
    void marketConstantsAreUniqueAndLookedUpByIdentity() {
        QCOMPARE(MarketType::fromKey("naver"), &MarketType::naver);
        QCOMPARE(MarketType::fromKey("ably"), &MarketType::ably);
        QCOMPARE(MarketType::fromKey("coupang"), nullptr);
        // The list is compared in order, so rearranging the connectable markets fails here as well
        // as adding or removing one.
        QCOMPARE(MarketType::connectable(),
                 (QList<const MarketType*>{&MarketType::naver, &MarketType::zigzag, &MarketType::cafe24}));
        QCOMPARE(MarketType::cafe24.label, QStringLiteral("카페24"));
        QCOMPARE(MarketType::zigzag.authFields,
                 (QList<AuthField>{AuthField::accessKey, AuthField::secretKey}));
        QVERIFY(MarketType::ably.authFields.isEmpty());
        QCOMPARE(MarketStatus{}, (MarketStatus{false, false, false}));
    }

    // Colours are written as alpha, red, green, blue. Key, upper-case key and Korean label must
    // lead to the same badge.
    void badge_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRgb>("colour");
        QTest::addRow("key") << "naver" << "NAVER" << QRgb(0xFF03C75A);
        QTest::addRow("upper case key") << "NAVER" << "NAVER" << QRgb(0xFF03C75A);
        QTest::addRow("Korean label") << "네이버" << "NAVER" << QRgb(0xFF03C75A);
        QTest::addRow("zigzag label") << "지그재그" << "ZIGZAG" << QRgb(0xFFE040FB);
        QTest::addRow("ably") << "Ably" << "ABLY" << QRgb(0xFFFF4081);
        // DD is 221, and 221 / 255 is about 87 % opacity. The doubled percent sign is needed
        // because addRow() reads the row name as a printf format.
        QTest::addRow("cafe24 is black at 87%%") << "카페24" << "CAFE24" << QRgb(0xDD000000);
        // An unknown name is not refused: it is shown in upper case on grey.
        QTest::addRow("anything else is grey") << "shop" << "SHOP" << QRgb(0xFF9E9E9E);
    }

    void badge() {
        QFETCH(QString, input);
        QFETCH(QString, text);
        QFETCH(QRgb, colour);
        PlatformBadge badge(input);
        QCOMPARE(badge.text(), text);
        QCOMPARE(badge.background().rgba(), colour);
    }

    void formatter_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addRow("groups of three") << "1234567" << "1,234,567";
        QTest::addRow("leading zeros vanish") << "000" << "0";
        QTest::addRow("letters alone empty the field") << "abc" << "";
        QTest::addRow("minus sign dropped") << "-5" << "5";
        // Separators already in the text are dropped with the other characters, and the digits
        // 12500 are grouped afresh.
        QTest::addRow("pasted amount keeps digits") << "₩12,500원" << "12,500";
        QTest::addRow("full-width digits are not ASCII") << "１２３" << "";
        // Twenty digits go in; the first 18 stay and the final "90" is cut off. The limit counts
        // digits, not the commas added afterwards.
        QTest::addRow("cut at 18 digits") << "12345678901234567890" << "123,456,789,012,345,678";
    }

    void formatter() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        const auto value = ThousandsSeparatorInputFormatter::format(QString(), typed);
        QCOMPARE(value.text, shown);
    }

    void formatterOnAFieldPutsCursorAtEnd() {
        QLineEdit field;
        ThousandsSeparatorInputFormatter::attach(&field);
        field.show();
        QTest::keyClicks(&field, QStringLiteral("1234"));
        QCOMPARE(field.text(), QStringLiteral("1,234"));
        field.setCursorPosition(1);
        // Typing 9 after the first digit gives 19,234, where an ordinary field would leave the
        // cursor at position 2. The formatter moves it to the end, position 6.
        QTest::keyClicks(&field, QStringLiteral("9"));
        QCOMPARE(field.text(), QStringLiteral("19,234"));
        QCOMPARE(field.cursorPosition(), field.text().size());
        field.selectAll();
        // Emptying the field must leave it empty, not turn it into "0".
        QTest::keyClick(&field, Qt::Key_Backspace);
        QCOMPARE(field.text(), QString());
    }

    void tooltipOnlyWhenCut() {
        const QString longName = QStringLiteral("오버핏 울 블렌드 싱글 브레스티드 롱 코트 (차콜 그레이)");
        ConditionalTooltip narrow(longName, new QLabel(longName));
        narrow.resize(80, 20);
        narrow.show();
        QVERIFY(narrow.hasTooltip());
        // The second resize happens while the widget is visible, so the decision must be made
        // again on resizing and not just once when shown.
        narrow.resize(2000, 20);
        QVERIFY(!narrow.hasTooltip());
        ConditionalTooltip fits(QStringLiteral("코트"), new QLabel(QStringLiteral("코트")));
        fits.resize(200, 20);
        fits.show();
        QVERIFY(!fits.hasTooltip());
    }

    // For a cell 20 wide and 40 high, the upright runs at x = 10 and the branch leaves it at y =
    // 20 towards the right edge. The last child's upright stops at 20, as no sibling follows
    // below.
    void connectorLines() {
        const auto middle = LShapePainter::lines(20, 40, false);
        QCOMPARE(middle.at(0), QLineF(10, 0, 10, 40));
        QCOMPARE(middle.at(1), QLineF(10, 20, 20, 20));
        const auto last = LShapePainter::lines(20, 40, true);
        QCOMPARE(last.at(0), QLineF(10, 0, 10, 20));
    }

    // The path is wrapped in double quotes, and %u after it is where the desktop puts the link.
    // The expected values are C++ literals, so four backslashes here mean two in the file.
    void desktopExecQuoting_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("exec");
        QTest::addRow("plain") << "/opt/zorv/zorv" << "\"/opt/zorv/zorv\" %u";
        QTest::addRow("space") << "/home/a b/zorv" << "\"/home/a b/zorv\" %u";
        // Two levels of escaping apply in a desktop file: reading the value turns two backslashes
        // into one, and the Exec quoting rule then uses that one to keep $ or ` literal.
        // Parentheses need no escape inside quotes.
        QTest::addRow("shell characters stay inert") << "/x/$(rm)`y`/z" << "\"/x/\\\\$(rm)\\\\`y\\\\`/z\" %u";
        // A single % would start a field code such as %u, so a literal one is doubled.
        QTest::addRow("percent is no field code") << "/x/100%/zorv" << "\"/x/100%%/zorv\" %u";
        QTest::addRow("quote") << "/x/\"q\"/zorv" << "\"/x/\\\\\"q\\\\\"/zorv\" %u";
    }

    void desktopExecQuoting() {
        QFETCH(QString, path);
        QFETCH(QString, exec);
        QCOMPARE(url_scheme::desktopExec(path), exec);
    }

    // Writes into a temporary folder, so the test leaves the user's own link registrations alone.
    // The scheme is part of the file name as well as the MIME type.
    void schemeHandlerFile() {
        QTemporaryDir dir;
        QVERIFY(url_scheme::registerHandler("myapp", "/opt/zorv/zorv", dir.path()));
        QFile file(dir.filePath("zorv-myapp-handler.desktop"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY(text.contains("MimeType=x-scheme-handler/myapp;"));
        QVERIFY(text.contains("Exec=\"/opt/zorv/zorv\" %u"));
        // A line break in the path would begin a new key in the file, so registration must return
        // false instead of writing it.
        QVERIFY(!url_scheme::registerHandler("myapp", "/opt/zorv/zorv\nExec=evil", dir.path()));
    }

    void forwardedArguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("link");
        QTest::addRow("first myapp link wins")
            << QStringList{"--x", "myapp://cafe24-success?status=success", "myapp://b"}
            << "myapp://cafe24-success?status=success";
        QTest::addRow("no link changes nothing") << QStringList{"a", "https://x"} << "myapp://keep";
        // Something that starts like a link but cannot be parsed replaces the earlier link with an
        // empty one, unlike a list that has no such entry.
        QTest::addRow("unparsable link gives none") << QStringList{"myapp://a b%zz"} << "";
        QTest::addRow("empty list") << QStringList{} << "myapp://keep";
    }

    void forwardedArguments() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, link);
        LinkHandler& handler = LinkHandler::instance();
        // The handler is a singleton that keeps its link between rows; setting a known one first
        // makes the rows independent of their order.
        handler.applyForwardedArguments({QStringLiteral("myapp://keep")});
        handler.applyForwardedArguments(arguments);
        QCOMPARE(handler.globalWindowsDeepLink().toString(), link);
    }

    void secondStartHandsOverArguments() {
        // A random name keeps this test apart from a running app and from other test runs on the
        // same machine.
        const QString name = QStringLiteral("zorv_test_") + QUuid::createUuid().toString(QUuid::Id128);
        SingleInstance first(name);
        QVERIFY(first.tryBecomePrimary());
        SingleInstance second(name);
        QVERIFY(!second.tryBecomePrimary());
        QSignalSpy received(&first, &SingleInstance::argumentsReceived);
        // The sender blocks, so it runs on its own thread while this one serves the pipe.
        QStringList sent{QStringLiteral("myapp://x?y=1"), QStringLiteral("한글 인자")};
        bool delivered = false;
        // The sender is created inside the thread because Qt's socket objects belong to the thread
        // that made them.
        QThread* thread = QThread::create([&] { delivered = SingleInstance(name).sendToPrimary(sent); });
        thread->start();
        // Waiting here runs the event loop, which lets the first instance accept and read the
        // message; a plain blocking wait would leave the sender without an answer.
        QTRY_COMPARE(received.count(), 1);
        // Must come before `delivered` is read, since the other thread writes it. After the thread
        // has ended, the value is settled.
        QVERIFY(thread->wait(5000));
        delete thread;
        QVERIFY(delivered);
        QCOMPARE(received.first().first().toStringList(), sent);
    }

    // Blocks the loop three times: inside an activity, shortly after one, and after a long pause.
    // The reported lines must name the first two activities and call the third idle.
    void stallMeterNamesWhatBlockedTheLoop() {
        StallMeter& meter = StallMeter::instance();
        QStringList lines;
        meter.setSink([&](const QString& line) { lines << line; });
        {
            // Not running: marking an activity records nothing.
            StallMeter::Activity ignored(QStringLiteral("before start"));
        }
        meter.start();
        // The meter is shared by the whole process, so its figures are cleared to make the checks
        // at the end speak of this test alone.
        meter.resetFigures();
        QTest::qWait(30);
        {
            StallMeter::Activity activity(QStringLiteral("products load"));
            // Sleeping does not process events, so the loop stands still for 80 ms. The check
            // further down asks for 60 ms, leaving room for inexact timers.
            QThread::msleep(80); // the UI thread does nothing else meanwhile
        }
        // The loop has to turn again before the block can be noticed and reported.
        QTest::qWait(30);
        // What an activity set off runs in the loop's later turns: a block shortly after it ends still
        // names it…
        {
            StallMeter::Activity switching(QStringLiteral("page 매출/정산"));
        }
        // 20 ms is meant to stay inside the linger time, so the block that follows still counts
        // towards the page switch although that activity has ended.
        QTest::qWait(20);
        QThread::msleep(60);
        // Waits 50 ms beyond the linger time, so the next block can no longer be put down to the
        // page switch.
        QTest::qWait(StallMeter::lingerMs + 50);
        // …and once that time has passed, the loop is idle.
        QThread::msleep(60);
        QTest::qWait(30);
        meter.stop();
        // The sink refers to the local `lines`, and the meter lives on after this function, so it
        // must be removed before returning.
        meter.setSink({});
        const QRegularExpression pattern(QStringLiteral("^ui-stall (\\d+) ms during (.*)$"));
        bool named = false;
        for (const QString& line : std::as_const(lines)) {
            const QRegularExpressionMatch match = pattern.match(line);
            QVERIFY2(match.hasMatch(), qPrintable(line));
            QVERIFY(!line.contains(QStringLiteral("before start")));
            if (match.captured(2).contains(QStringLiteral("products load"))) {
                named = true;
                QVERIFY(match.captured(1).toInt() >= 60);
            }
        }
        QVERIFY2(named, qPrintable(lines.join('|')));
        QVERIFY2(!lines.filter(QStringLiteral("page 매출/정산")).isEmpty(), qPrintable(lines.join('|')));
        // The idle block came last, so its line must be last too. Calling last() needs a non-empty
        // list, which the checks above have already made sure of.
        QVERIFY2(lines.last().endsWith(QStringLiteral("during idle")), qPrintable(lines.join('|')));
        QVERIFY(meter.longestMs() >= 60);
        QVERIFY(meter.stallsOverFrame() >= 1);
    }

    // The desktop is preferred, then the documents folder, then home itself; each has its own
    // friendly name.
    void saveFolder_data() {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("start"); // under the home folder; "" is home itself
        QTest::addColumn<QString>("name");
        QTest::addRow("desktop first") << QStringList{"Desktop", "Documents"} << "Desktop" << "바탕화면";
        QTest::addRow("no desktop: documents") << QStringList{"Documents"} << "Documents" << "문서 폴더";
        QTest::addRow("neither: home") << QStringList{} << "" << "홈 폴더";
    }

    void saveFolder() {
        QFETCH(QStringList, folders);
        QFETCH(QString, start);
        QFETCH(QString, name);
        // Builds a home with the row's folders plus one extra, which plays the folder a person
        // picks by hand.
        const test_app::FakeHome home(folders + QStringList{QStringLiteral("작업")});
        // Comparing QDir objects instead of strings avoids a failure over a trailing slash or
        // another spelling of the same path.
        QVERIFY(QDir(saveStartFolder()) == QDir(home.path(start)));
        const QString suggested = suggestedSavePath(QStringLiteral("발주.xlsx"));
        QCOMPARE(QFileInfo(suggested).fileName(), QStringLiteral("발주.xlsx"));
        QVERIFY(QFileInfo(suggested).absoluteDir() == QDir(home.path(start)));
        QCOMPARE(savedFolderName(suggested), name);
        // A folder the user picked instead is named as it is.
        QCOMPARE(savedFolderName(home.path(QStringLiteral("작업/a.xlsx"))), QStringLiteral("'작업' 폴더"));
        // The root folder has no name of its own, so its path "/" is shown in the quotes.
        QCOMPARE(savedFolderName(QStringLiteral("/a.xlsx")), QStringLiteral("'/' 폴더"));
    }

    void pinnedTimeZoneKeepsLocalTimes() {
        if (!QFileInfo::exists(QStringLiteral("/etc/localtime")))
            QSKIP("no system zone file");
        // Value and presence are saved separately, because qgetenv() gives an empty result both
        // for an unset variable and for an empty one.
        const QByteArray saved = qgetenv("TZ");
        const bool wasSet = qEnvironmentVariableIsSet("TZ");
        // Pinning leaves an existing TZ alone, so the variable has to be absent for the first half
        // of the test to exercise it.
        qunsetenv("TZ");
        // The moment is given in UTC, so its local form depends on the zone in force; equal text
        // before and after shows that pinning did not shift local times.
        const QDateTime moment = QDateTime::fromString(QStringLiteral("2026-07-01T12:34:00Z"), Qt::ISODate);
        const QString before = moment.toLocalTime().toString(Qt::ISODate);
        pinSystemTimeZone();
        // The leading colon is the POSIX form for an implementation-defined zone, which the C
        // library reads as a zone file path.
        QCOMPARE(qgetenv("TZ"), QByteArray(":/etc/localtime"));
        QCOMPARE(moment.toLocalTime().toString(Qt::ISODate), before);
        // A zone the user chose is left alone.
        qputenv("TZ", "Asia/Seoul");
        pinSystemTimeZone();
        QCOMPARE(qgetenv("TZ"), QByteArray("Asia/Seoul"));
        // Restores the variable exactly, unset included, so later code in this process sees the
        // zone it started with.
        if (wasSet)
            qputenv("TZ", saved);
        else
            qunsetenv("TZ");
    }
};

QTEST_MAIN(TstSharedHelpers)
#include "tst_shared_helpers.moc"
