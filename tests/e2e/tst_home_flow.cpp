/*
 * Exercises the home page against a running service: calendar events, the month picker, the layout
 * at two widths, a memo and the message shown when saving fails. The tests share one window, one
 * page and one service, set up in initTestCase, and run in the order declared. Each leaves the
 * page usable for the next, for instance by returning to today's month. The last one stops the
 * service, so a test that needs it must stand before that one. Helpers add events and work the
 * context menu as a user would, and wait for the result.
 */
#include "await_task.h"
#include "core/global/auth_service.h"
#include "core/global/global_loading.h"
#include "core/global/navigator.h"
#include "core/ui/modal_host.h"
#include "core/ui/notification_bar.h"
#include "e2e_session.h"
#include "features/home/calendar_view.h"
#include "features/home/color_dot.h"
#include "features/home/dashboard_body.h"
#include "features/home/event_dialog.h"
#include "features/home/home_logic.h"
#include "features/home/home_page.h"
#include "features/home/month_picker.h"
#include "features/home/todo_item.h"
#include "my_app.h"
#include "server_process.h"
#include "test_app.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QtTest>

// The real service and the real home page: events added, recoloured and deleted, a memo kept
// through refresh-all, and a save refused while the service is down.
class TstHomeFlow : public QObject {
    Q_OBJECT

    ServerProcess server;
    QPointer<MyApp> root;
    // Set in initTestCase and used by the tests as plain pointers, so they may be used only while
    // the window and its page live.
    HomePage* home = nullptr;
    DashboardBody* body = nullptr;

    // With ZORV_SHOTS_DIR set, the window is saved at the steps worth looking at.
    void shot(const QString& name) {
        const QString dir = qEnvironmentVariable("ZORV_SHOTS_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        // Lets pending layout and paint events run, so the picture shows the state after the last
        // step.
        QCoreApplication::processEvents();
        root->grab().save(dir + "/" + name + ".png");
    }

    // Searches the current list on each call and returns the first match, or a null pointer. It
    // can thus be polled for an event's arrival or removal, and titles must be unique among the
    // events of a test.
    EventPtr findEvent(const QString& title) const {
        for (const EventPtr& e : home->homeLogic()->allEvents())
            if (e->title == title)
                return e;
        return {};
    }

    // Opens the context menu on the event's bar and triggers the entry with the given text. The
    // bar is looked up on the event's first day, so that day must be in the month shown.
    void rightClick(const EventPtr& e, const QString& action) {
        CalendarView* cal = body->calendar();
        const QRect bar = cal->barRect(e->start.date(), *e);
        QVERIFY(!bar.isEmpty());
        QContextMenuEvent event(QContextMenuEvent::Mouse, bar.center(), cal->mapToGlobal(bar.center()));
        // sendEvent delivers at once, so the menu can be looked up right after it.
        QApplication::sendEvent(cal, &event);
        auto* menu = body->findChild<QMenu*>("eventMenu");
        QVERIFY(menu);
        for (QAction* a : menu->actions())
            if (a->text() == action) {
                a->trigger();
                menu->close();
                // Leaves as soon as the entry is found; running past the loop means that no entry
                // had this text.
                return;
            }
        QFAIL("menu entry missing");
    }

    // Adds an event through the dialog and returns when the page lists it. Start and end are both
    // days of the event, so equal dates make a one-day event.
    void addEvent(const QString& title, const QDate& start, const QDate& end, EventColor color) {
        body->selectDay(start);
        QTest::mouseClick(body->addButton(), Qt::LeftButton);
        auto* dialog = qobject_cast<EventDialog*>(root->modalHost()->top());
        QVERIFY(dialog);
        dialog->titleInput()->insert(title);
        dialog->setRange(start, end);
        QTest::mouseClick(dialog->colorDot(color), Qt::LeftButton);
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        // The title appearing in the list is the sign that the save went through; the loading
        // state is awaited too, so the next step starts on an idle page.
        QTRY_VERIFY_WITH_TIMEOUT(findEvent(title), 10000);
        QTRY_VERIFY(!root->loading()->isLoading());
    }

private slots:
    void initTestCase() {
        const QString failure = e2e_session::startRegistered(server, QStringLiteral("home01"));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        root = test_app::makeRoot(1400, 900);
        home = new HomePage();
        root->navigator()->replaceAll(home);
        QTRY_VERIFY_WITH_TIMEOUT(home->isInitialized(), 20000);
        // The dashboard is the first page of the stack; the check below confirms that it is also
        // the one shown at the start.
        body = qobject_cast<DashboardBody*>(home->pages()->widget(0));
        QVERIFY(body);
        QCOMPARE(home->pages()->currentWidget(), body);
    }

    void cleanupTestCase() { delete root; }

    void addRecolourDeleteEvent() {
        const QDate today = QDate::currentDate();
        // dayOfWeek runs from 1 for Monday to 7 for Sunday: on a Wednesday this adds 1 - 3 = -2
        // days, on a Sunday -6. The event then runs from Monday to Wednesday of one week.
        const QDate monday = today.addDays(1 - today.dayOfWeek());
        addEvent(QStringLiteral("도매시장 방문"), monday, monday.addDays(2), EventColor::blue);
        const EventPtr added = findEvent(QStringLiteral("도매시장 방문"));
        QVERIFY(added->id);
        QCOMPARE(added->start.date(), monday);
        QCOMPARE(added->end.date(), monday.addDays(2));
        QCOMPARE(body->selectedDay(), monday);

        rightClick(added, QStringLiteral("수정"));
        auto* dialog = qobject_cast<EventDialog*>(root->modalHost()->top());
        QVERIFY(dialog);
        QCOMPARE(dialog->headingText(), QStringLiteral("일정 수정"));
        shot("event-dialog");
        QTest::mouseClick(dialog->colorDot(EventColor::purple), Qt::LeftButton);
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        // Looked up again on each poll, since the pointer taken earlier need not be the object the
        // list holds after the edit.
        QTRY_COMPARE_WITH_TIMEOUT(findEvent(QStringLiteral("도매시장 방문"))->color, EventColor::purple,
                                  10000);
        // The same id shows that the event was changed in place, not saved as a second one.
        QCOMPARE(*findEvent(QStringLiteral("도매시장 방문"))->id, *added->id);
        QTRY_VERIFY(!root->loading()->isLoading());

        rightClick(findEvent(QStringLiteral("도매시장 방문")), QStringLiteral("삭제"));
        QTRY_VERIFY_WITH_TIMEOUT(!findEvent(QStringLiteral("도매시장 방문")), 10000);
        QTRY_VERIFY(!root->loading()->isLoading());
        QVERIFY(!NotificationBar::of(root)->isShowing());
    }

    void busyDayAndLayouts() {
        const QDate today = QDate::currentDate();
        // Keeps the busy day and the six-day event around it in the current month: on the 20th the
        // day is the 23rd and the event runs from the 21st to the 26th; on the 21st they are the
        // 18th and the 16th to the 21st.
        const QDate busy = today.addDays(today.day() > 20 ? -3 : 3);
        const EventColor colors[] = {EventColor::blue, EventColor::green, EventColor::red, EventColor::orange,
                                     EventColor::navy};
        // i % 2 makes the second and fourth events two days long and the others one day; all five
        // start on the busy day.
        for (int i = 0; i < 5; ++i)
            addEvent(QStringLiteral("촬영 준비 %1").arg(i + 1), busy, busy.addDays(i % 2), colors[i]);
        addEvent(QStringLiteral("라이브 방송"), busy.addDays(-2), busy.addDays(3), EventColor::purple);
        // Six events cover this day, the five above and the long one, so three hidden means three
        // drawn.
        QCOMPARE(body->calendar()->hiddenCount(busy), 3);
        body->selectDay(busy);
        shot("home-wide");
        root->resize(1100, 900);
        // Polled, because the layout follows the resize through events that may not have run yet.
        QTRY_VERIFY(!body->isWide());
        shot("home-1100");
        body->verticalScrollBar()->setValue(body->verticalScrollBar()->maximum());
        shot("home-1100-bottom");
        root->resize(1400, 900);
        QTRY_VERIFY(body->isWide());
        body->verticalScrollBar()->setValue(0);

        QTest::mouseClick(body->monthLabel()->parentWidget(), Qt::LeftButton);
        auto* picker = qobject_cast<MonthPicker*>(root->modalHost()->top());
        QVERIFY(picker);
        shot("month-picker-years");
        picker->pickYear(2027);
        shot("month-picker-months");
        // Months count from 1, so button 5 is May; the click also closes the picker, which the
        // wait below checks.
        QTest::mouseClick(picker->monthButton(5), Qt::LeftButton);
        QTRY_COMPARE(root->modalHost()->count(), 0);
        QCOMPARE(body->monthLabel()->text(), QStringLiteral("2027년 5월"));
        shot("may-2027");
        body->setFocusedDay(QDate(2026, 5, 1));
        // 24 May 2026 is a Sunday, and its number is expected in red: a red channel above 200
        // leaves room for the exact shade.
        QVERIFY(body->calendar()->numberColor(QDate(2026, 5, 24)).red() > 200);
        shot("may-2026");
        // Back to the current month, as the page is shared with the tests below.
        body->setFocusedDay(today);
    }

    void memoSurvivesRefreshAll() {
        TodoItem* card = body->todoItem(1);
        // Pins the card to the memo stored under INSTA_REEL, which the checks below read.
        QCOMPARE(card->title(), QStringLiteral("인스타 릴스"));
        QTest::mouseClick(card->toggleButton(), Qt::LeftButton);
        // Gives the card a moment to open its editor before text goes in.
        QTest::qWait(80);
        card->editor()->insertPlainText(QStringLiteral("린넨 셔츠 코디 릴스 3편"));
        body->verticalScrollBar()->setValue(body->verticalScrollBar()->maximum());
        shot("memo-editing");
        // The same button that opened the editor now closes it and saves the memo.
        QTest::mouseClick(card->toggleButton(), Qt::LeftButton);
        QTRY_VERIFY(!root->loading()->isLoading());
        QTRY_COMPARE(home->homeLogic()->todos().value("INSTA_REEL").memo,
                     QStringLiteral("린넨 셔츠 코디 릴스 3편"));

        // Once the reload is awaited, the memo must still be in the logic and on the card.
        awaitTask(home->_reloadData());
        QCOMPARE(home->homeLogic()->todos().value("INSTA_REEL").memo,
                 QStringLiteral("린넨 셔츠 코디 릴스 3편"));
        QCOMPARE(card->memoLabel()->text(), QStringLiteral("린넨 셔츠 코디 릴스 3편"));
        QVERIFY(card->stampLabel()->toolTip() != QStringLiteral("기록 없음"));
        QCOMPARE(home->pages()->currentWidget(), body);
    }

    void saveWithServiceStopped() {
        // From here on no request can succeed, and nothing starts the service again.
        server.stop();
        body->verticalScrollBar()->setValue(0);
        QTest::mouseClick(body->addButton(), Qt::LeftButton);
        auto* dialog = qobject_cast<EventDialog*>(root->modalHost()->top());
        QVERIFY(dialog);
        dialog->titleInput()->insert(QStringLiteral("저장 안 됨"));
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        // The bar appears when the request has failed, which may take a while, hence the longer
        // limit.
        QTRY_VERIFY_WITH_TIMEOUT(NotificationBar::of(root)->isShowing(), 15000);
        QCOMPARE(NotificationBar::of(root)->kind(), NotificationBar::Kind::error);
        QCOMPARE(NotificationBar::of(root)->text(), QStringLiteral("일정 저장에 실패했습니다."));
        QTRY_VERIFY(!root->loading()->isLoading());
        // The refused event must not stay in the page's list as if it had been saved.
        QVERIFY(!findEvent(QStringLiteral("저장 안 됨")));
        shot("service-stopped");
    }
};

QTEST_MAIN(TstHomeFlow)
#include "tst_home_flow.moc"
