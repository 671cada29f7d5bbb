/*
 * Drives the home dashboard as a user would, clicking, typing and swiping in a real window, and
 * checks both what it shows and what it sends. Tests usually sign in and script replies on the
 * fake backend, then build a Screen, which owns the models and the window and must stay alive
 * until the requests it started have ended. Data enters through the models' load calls, run to
 * completion by awaitTask, and the checks read labels, lists and bars or the recorded request
 * bodies. Dialogs are found through the modal host, where the newest lies on top. The time zone is
 * fixed before main runs, and the calendar's idea of today is fixed per Screen, so most
 * expectations don't depend on where or when the tests run.
 */
#include "await_task.h"
#include "backend_test.h"
#include "core/global/auth_service.h"
#include "core/global/global_loading.h"
#include "core/global/navigator.h"
#include "core/ui/modal_host.h"
#include "fake_backend.h"
#include "features/home/calendar_view.h"
#include "features/home/color_dot.h"
#include "features/home/dashboard_body.h"
#include "features/home/date_picker.h"
#include "features/home/date_range_picker.h"
#include "features/home/event_dialog.h"
#include "features/home/event_list.h"
#include "features/home/home_logic.h"
#include "features/home/month_picker.h"
#include "features/home/summary_card.h"
#include "features/home/todo_item.h"
#include "features/inquiry_and_review/inquiry_logic.h"
#include "features/inquiry_and_review/ir_logic.h"
#include "features/order/order_logic.h"
#include "features/order/product_order_logic.h"
#include "features/sale_and_finance/finance_logic.h"
#include "features/sale_and_finance/sale_logic.h"
#include "features/sale_and_finance/sf_logic.h"
#include "my_app.h"
#include "test_app.h"

#include <QCalendarWidget>
#include <QContextMenuEvent>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextCharFormat>
#include <QToolButton>
#include <QtTest>

#include <ctime>

using Response = FakeBackend::Response;

// A static initializer runs before main, so the zone is set before any Qt date code converts a
// time; tzset makes the C library read the changed variable. Expected values rely on it: midnight
// on 2 April in Seoul is 15:00 UTC on 1 April, and 01:30 UTC shows as 10:30.
static const bool kSeoulTime = [] {
    qputenv("TZ", "Asia/Seoul");
    tzset();
    return true;
}();

namespace {
// Builds one calendar entry as the server would send it. The end date is the last day the event
// covers, so a one-day event passes the same date twice, and both times are midnight without a
// zone mark.
QJsonObject wireEvent(const QJsonValue& id, const QString& title, const QDate& start, const QDate& end,
                      const QString& color = QStringLiteral("blue"), const QString& description = QString()) {
    QJsonObject o{{"title", title},
                  {"description", description},
                  {"start_date", start.toString(Qt::ISODate) + "T00:00:00"},
                  {"end_date", end.toString(Qt::ISODate) + "T00:00:00"},
                  {"color", color}};
    // Only an undefined value leaves the key out. A default QJsonValue is null, so passing {} as
    // in deleteNeedsAnId yields an entry whose id is present but null.
    if (!id.isUndefined())
        o.insert("id", id);
    return o;
}

// The reply shape used here for the calendar, to-do, inquiry and review lists. Sales, orders and
// stock replies are shaped differently and are written out in their tests.
QJsonObject envelope(const QJsonArray& data) {
    return QJsonObject{{"result", true}, {"data", data}};
}

// The red expected for Sundays and holidays, compared with both the month grid and the pickers.
const QColor kRedNumber = QColor::fromRgb(0xE5, 0x39, 0x35);
} // namespace

// Qt Test runs each private slot as a test and pairs it with the slot of the same name ending in
// _data, if there is one. Helpers therefore stay outside the slots section, or they would be run
// as tests too.
class TstHomeDashboard : public BackendTest {
    Q_OBJECT

    // The home page in a real window, over the fake backend.
    struct Screen {
        // The models are declared by value ahead of the window and the page holds plain pointers
        // to them. They are destroyed after the destructor body has deleted the window, so no
        // widget outlives a model it points to.
        HomeLogic home;
        OrderLogic order;
        SFLogic sf;
        IRLogic ir;
        // A QPointer turns null if the window is destroyed by other means, which makes the delete
        // in the destructor harmless in that case.
        QPointer<MyApp> root;
        DashboardBody* body = nullptr;
        // With withModels false the page gets four null pointers, although the models still exist
        // in the struct; withoutModels uses this to check that the page stands on its own.
        Screen(int width, int height, bool withModels = true) {
            root = test_app::makeRoot(width, height);
            body = withModels ? new DashboardBody(&home, &order, &sf, &ir)
                              : new DashboardBody(nullptr, nullptr, nullptr, nullptr);
            root->navigator()->replaceAll(body);
            // Handles the events queued by showing the page, so geometry is settled before a test
            // measures or clicks anything.
            QCoreApplication::processEvents();
            // Fixes the calendar's today at 20 March 2026, so day colours don't depend on the date
            // of the run. The sales figure doesn't follow this; its test uses the real current
            // date.
            body->calendar()->setToday(QDate(2026, 3, 20));
        }
        // Deleting the window takes the page and any open dialogs with it, while the models are
        // still alive.
        ~Screen() { delete root; }
        // Gives null when the top dialog is of another type as well as when there is none, so a
        // QVERIFY on the result checks that the right dialog opened.
        template <typename T> T* topDialog() const { return qobject_cast<T*>(root->modalHost()->top()); }
    };

    // Logs in and waits for it to finish, then scripts plain successes for saving and deleting
    // events. A test that needs other replies sets its own routes, before the load that reads
    // them.
    void signIn() {
        backend->on("POST", "/auth/login",
                    Response::json(200, QJsonObject{{"token", "a.eyJ1c2VybmFtZSI6InMifQ.c"}}));
        awaitTask(AuthService::instance().login(QStringLiteral("seller1"), QStringLiteral("secret1")));
        backend->on("POST", "/service/calendar/upsert", Response::json(200, QJsonObject{{"result", true}}));
        backend->on("POST", "/service/calendar/delete", Response::json(200, QJsonObject{{"result", true}}));
    }

    // Scripts the event list and loads it to the end, so the page can be checked straight after. A
    // second call on the same screen acts as a reload with a new list.
    void loadEvents(Screen& s, const QJsonArray& events) {
        backend->on("GET", "/service/calendar", Response::json(200, envelope(events)));
        awaitTask(s.home.loadCalendarDatas());
    }

    // Keeps the model's order, so comparing the result checks the sorting as well as which events
    // passed the filters.
    static QStringList titles(const EventListView* list) {
        QStringList out;
        for (const EventPtr& e : list->eventModel()->events())
            out << e->title;
        return out;
    }

    // Right-clicks the middle of an event's bar. The day must lie in the month on show and the
    // event must be among the bars drawn there: one that is only counted in "+N" has no bar and
    // ends in the failure below.
    static void openContextMenu(CalendarView* calendar, const QDate& day, const QString& key) {
        for (const CalendarView::BarInfo& bar : calendar->bars(day))
            if (bar.event->key == key) {
                const QPoint pos = bar.rect.center();
                QContextMenuEvent event(QContextMenuEvent::Mouse, pos, calendar->mapToGlobal(pos));
                // sendEvent delivers at once, so the menu exists when this returns and menuAction
                // can look for it.
                QApplication::sendEvent(calendar, &event);
                return;
            }
        // QFAIL records the failure and leaves this helper only; the calling test carries on with
        // its next line.
        QFAIL("no bar to right-click");
    }

    // Looks up an entry of the open event menu by its visible text, and gives null when there is
    // no menu or no such entry. The menu is searched for among the page's descendants by object
    // name.
    static QAction* menuAction(DashboardBody* body, const QString& text) {
        auto* menu = body->findChild<QMenu*>("eventMenu");
        if (!menu)
            return nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }

private slots:
    void lanesAndBars() {
        signIn();
        Screen s(1400, 900);
        // Bars and cell rectangles are asked for by date, so the grid has to show March 2026
        // first.
        s.body->setFocusedDay(QDate(2026, 3, 1));
        const QDate thu(2026, 3, 12);
        QJsonArray events;
        for (int id = 1; id <= 5; ++id)
            events << wireEvent(id, QStringLiteral("할일 %1").arg(id), thu, thu);
        // Runs over a weekend, from Saturday the 7th to Tuesday the 10th, so it breaks across two
        // rows of the grid. It ends before Thursday and doesn't disturb the crowded day.
        events << wireEvent(6, "주말 촬영", QDate(2026, 3, 7), QDate(2026, 3, 10), "green");
        loadEvents(s, events);
        CalendarView* cal = s.body->calendar();

        // Five events in lanes 0 to 4: three bars, "+2".
        const auto bars = cal->bars(thu);
        QCOMPARE(bars.size(), 3);
        QCOMPARE(cal->hiddenCount(thu), 2);
        for (const auto& bar : bars) {
            // Lanes are 17 pixels apart and start 28 below the top of the cell, with one pixel
            // above each bar. Lanes 0, 1 and 2 thus begin 29, 46 and 63 pixels down, and a bar of
            // 16 leaves a one-pixel gap before the next.
            QCOMPARE(bar.rect.top(), cal->cellRect(thu).top() + 28 + bar.lane * 17 + 1);
            QCOMPARE(bar.rect.height(), 16);
            QVERIFY(bar.roundLeft && bar.roundRight && bar.showsTitle);
        }
        QCOMPARE(cal->hiddenCount(QDate(2026, 3, 11)), 0);

        // Saturday to Tuesday: titled on Saturday and Monday, one joined bar.
        struct Expect {
            QDate day;
            bool title, left, right;
        };
        // For each day: whether the title is drawn, then whether the left and right ends are
        // rounded. Only the true first and last days are rounded; the break between Saturday and
        // Sunday stays square, which shows that the event goes on.
        const Expect parts[] = {{QDate(2026, 3, 7), true, true, false},
                                {QDate(2026, 3, 8), false, false, false},
                                {QDate(2026, 3, 9), true, false, false},
                                {QDate(2026, 3, 10), false, false, true}};
        QRect previous;
        for (const Expect& part : parts) {
            const auto dayBars = cal->bars(part.day);
            QCOMPARE(dayBars.size(), 1);
            QCOMPARE(dayBars[0].showsTitle, part.title);
            QCOMPARE(dayBars[0].roundLeft, part.left);
            QCOMPARE(dayBars[0].roundRight, part.right);
            // Rows start on Sunday, so Sunday's bar lies at the far left of the next row and can't
            // touch Saturday's. Monday and Tuesday must begin right where the day before ends:
            // QRect::right() is the last pixel inside, hence the plus one.
            if (previous.isValid() && part.day.dayOfWeek() != 7)
                QCOMPARE(dayBars[0].rect.left(), previous.right() + 1);
            previous = dayBars[0].rect;
        }
        // Grabbing forces a real paint, so the drawing code runs too and not just the geometry
        // behind bars().
        QVERIFY(!cal->grab().isNull());

        // Clicking a bar selects its day.
        QTest::mouseClick(cal, Qt::LeftButton, {}, cal->bars(thu)[1].rect.center());
        QCOMPARE(s.body->selectedDay(), thu);
        // The day's count covers all five events, including the two that the cell hides.
        QCOMPARE(s.body->dayCount()->text(), QStringLiteral("5"));
    }

    // However many events share a day, a cell shows three bars and "+N", and works its day out once per
    // change of the events: repaints, hit tests and bar look-ups cost nothing more.
    void crowdedDays_data() {
        // count is the number of events and span the days each one covers, all starting on the
        // same day. The large rows would show up any work that is repeated per paint or per
        // look-up.
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("span");
        QTest::addRow("two on one day") << 2 << 1;
        QTest::addRow("five on one day") << 5 << 1;
        QTest::addRow("2,000 over three days") << 2000 << 3;
        QTest::addRow("30,000 over three days") << 30000 << 3;
    }

    void crowdedDays() {
        QFETCH(int, count);
        QFETCH(int, span);
        signIn();
        Screen s(1400, 900);
        s.body->setFocusedDay(QDate(2026, 3, 1));
        const QDate first(2026, 3, 10);
        QJsonArray items;
        for (int id = 1; id <= count; ++id)
            items << wireEvent(id, QStringLiteral("일정 %1").arg(id), first, first.addDays(span - 1));
        // Hands the items straight to the model without a request, so nothing but the calendar's
        // own work is measured.
        s.home.fileEvents(items);
        CalendarView* cal = s.body->calendar();
        // An event is filed once under each day it covers: 2,000 events over three days make 6,000
        // entries. The product is widened to 64 bits before multiplying.
        const qint64 filed = qint64(count) * span;
        // The counter only grows and may have moved while the screen was set up, so every check
        // uses the difference from this reading.
        const qint64 before = cal->eventsExamined();
        QVERIFY(!cal->grab().isNull());
        QCOMPARE(cal->eventsExamined() - before, filed); // each filed entry once
        for (int d = 0; d < span; ++d) {
            const QDate day = first.addDays(d);
            // With two events both are drawn and none is hidden; with 2,000 there are three bars
            // and 1,997 hidden. The hit test below must find an event under the first bar.
            QCOMPARE(cal->bars(day).size(), std::min(count, 3));
            QCOMPARE(cal->hiddenCount(day), std::max(count - 3, 0));
            QVERIFY(cal->eventAt(cal->bars(day).first().rect.center()));
        }
        QVERIFY(!cal->grab().isNull());
        // Still the same total after the bar look-ups, hit tests and a second paint: they all used
        // the days worked out during the first one.
        QCOMPARE(cal->eventsExamined() - before, filed);
        s.body->selectDay(first);
        QCOMPARE(s.body->dayCount()->text(), QString::number(count));

        // A change of the events is worked out afresh, once.
        s.home.fileEvents(items);
        QVERIFY(!cal->grab().isNull());
        QCOMPARE(cal->hiddenCount(first), std::max(count - 3, 0));
        // Twice the entries in total: one pass for each filing. As the count is taken from the
        // first reading, this also shows that selecting the day above examined nothing more.
        QCOMPARE(cal->eventsExamined() - before, 2 * filed);
    }

    void holidayDayTitleAndColours() {
        signIn();
        Screen s(1400, 900);
        awaitTask(s.home.getHolidaysFromApi(true, 2026));
        s.body->selectDay(QDate(2026, 3, 1));
        QCOMPARE(s.body->dayTitle()->text(), QStringLiteral("3/1 (일) 삼일절 일정"));
        QCOMPARE(s.body->dayList()->emptyText(), QStringLiteral("등록된 일정이 없습니다."));
        // A day without a holiday has only its date and weekday in the title. This day also stays
        // selected for the colour checks below.
        s.body->selectDay(QDate(2026, 3, 4));
        QCOMPARE(s.body->dayTitle()->text(), QStringLiteral("3/4 (수) 일정"));
        CalendarView* cal = s.body->calendar();
        QCOMPARE(cal->numberColor(QDate(2026, 3, 1)), kRedNumber);               // Sunday and holiday
        QCOMPARE(cal->numberColor(QDate(2026, 3, 2)), kRedNumber);               // substitute holiday
        QCOMPARE(cal->numberColor(QDate(2026, 3, 7)), QColor(0x1E, 0x88, 0xE5)); // Saturday
        QCOMPARE(cal->numberColor(QDate(2026, 3, 3)), QColor(0x21, 0x21, 0x21));
        // The state of a day outranks its weekday: the selected day and today have white numbers.
        QCOMPARE(cal->numberColor(QDate(2026, 3, 4)), QColor(Qt::white));  // selected
        QCOMPARE(cal->numberColor(QDate(2026, 3, 20)), QColor(Qt::white)); // today
        // A day outside the shown month keeps its weekday colour but is faded. rgb() leaves the
        // alpha out, so the fading and the colour are checked one by one.
        QCOMPARE(cal->numberColor(QDate(2026, 4, 4)).alphaF(), 0.4f);      // next month's Saturday
        QCOMPARE(cal->numberColor(QDate(2026, 4, 4)).rgb(), QColor(0x1E, 0x88, 0xE5).rgb());
    }

    // Both pickers colour days as the month grid does: Sunday and holidays red, Saturday blue; a holiday
    // carries its name.
    void pickersColourDays() {
        signIn();
        Screen s(1400, 900);
        awaitTask(s.home.getHolidaysFromApi(true, 2026));
        // The colour a day is drawn in: its own format over its weekday's.
        const auto colour = [](QCalendarWidget* calendar, const QDate& day) {
            QTextCharFormat format = calendar->weekdayTextFormat(Qt::DayOfWeek(day.dayOfWeek()));
            // merge takes over only the properties the date's own format sets. A plain Saturday
            // therefore keeps the weekday's blue, while a holiday on a Monday turns red.
            format.merge(calendar->dateTextFormat(day));
            return format.foreground().color();
        };
        // Run on both pickers. The expected tooltip comes from the model's own holiday list, with
        // several names on one day joined by commas.
        const auto check = [&](QCalendarWidget* calendar) {
            QCOMPARE(colour(calendar, QDate(2026, 3, 8)), kRedNumber);               // Sunday
            QCOMPARE(colour(calendar, QDate(2026, 3, 7)), QColor(0x1E, 0x88, 0xE5)); // Saturday
            QCOMPARE(colour(calendar, QDate(2026, 3, 2)), kRedNumber); // substitute holiday, a Monday
            QCOMPARE(calendar->dateTextFormat(QDate(2026, 3, 2)).toolTip(),
                     s.home.holidays().value(QDate(2026, 3, 2)).join(", "));
            // Without this, the comparison above would also pass if the model and the tooltip were
            // both empty.
            QVERIFY(!calendar->dateTextFormat(QDate(2026, 3, 2)).toolTip().isEmpty());
            QVERIFY(calendar->dateTextFormat(QDate(2026, 3, 3)).toolTip().isEmpty());
        };
        QTest::mouseClick(s.body->boundButton(true), Qt::LeftButton);
        auto* picker = s.topDialog<DatePicker>();
        QVERIFY(picker);
        check(picker->calendar());
        QTest::mouseClick(picker->findChild<QPushButton*>("datePickerCancel"), Qt::LeftButton);
        // Waits until the first picker is gone; the next dialog is then the only one on the host.
        QTRY_COMPARE(s.root->modalHost()->count(), 0);

        s.body->selectDay(QDate(2026, 3, 1));
        QTest::mouseClick(s.body->addButton(), Qt::LeftButton);
        auto* dialog = s.topDialog<EventDialog>();
        QVERIFY(dialog);
        // The range picker opens on top of the event dialog, so topDialog now finds the picker
        // instead.
        QTest::mouseClick(dialog->rangeButton(), Qt::LeftButton);
        auto* range = s.topDialog<DateRangePicker>();
        QVERIFY(range);
        // A period over the holiday keeps it red; picking another clears the period but not the holiday.
        range->clickDay(QDate(2026, 3, 1));
        // The second click completes the period from 1 to 3 March, which puts the holiday on the
        // 2nd in its middle, where the period's own formatting could hide the red.
        range->clickDay(QDate(2026, 3, 3));
        QCOMPARE(colour(range->calendar(), QDate(2026, 3, 2)), kRedNumber);
        range->clickDay(QDate(2026, 3, 10));
        check(range->calendar());
    }

    void searchByWordAndColour() {
        signIn();
        Screen s(1400, 900);
        // The entries are listed out of date order on purpose. "Lunch" has the word only in its
        // description and in capitals, so finding it shows that the search covers descriptions and
        // ignores case.
        loadEvents(s, {wireEvent(1, "Team Meeting", QDate(2026, 3, 5), QDate(2026, 3, 5), "red"),
                       wireEvent(2, "meeting notes", QDate(2026, 3, 3), QDate(2026, 3, 3), "blue"),
                       wireEvent(3, "Lunch", QDate(2026, 3, 1), QDate(2026, 3, 2), "red", "MEETING room"),
                       wireEvent(4, "Other", QDate(2026, 3, 2), QDate(2026, 3, 2), "red")});
        QCOMPARE(s.body->searchCount()->text(), QStringLiteral("4"));
        QTest::keyClicks(s.body->searchInput(), "meeting");
        // Sorted by start date: the 1st, the 3rd and the 5th, the reverse of the order in which
        // they were sent.
        QCOMPARE(titles(s.body->searchList()), (QStringList{"Lunch", "meeting notes", "Team Meeting"}));
        QTest::mouseClick(s.body->colorDot(EventColor::red), Qt::LeftButton);
        QVERIFY(s.body->colorDot(EventColor::red)->isChecked());
        // Word and colour must both match: the blue "meeting notes" drops out, and the red "Other"
        // stays out because it lacks the word.
        QCOMPARE(titles(s.body->searchList()), (QStringList{"Lunch", "Team Meeting"}));
        QCOMPARE(s.body->searchCount()->text(), QStringLiteral("2"));
        // The search list writes the year in its periods, while the day list in deleteNeedsAnId
        // shows only month and day.
        QCOMPARE(s.body->searchList()->eventDelegate()->periodText(
                     *s.body->searchList()->eventModel()->eventAt(0)),
                 QStringLiteral("26.03.01 ~ 26.03.02"));

        // The screen's filters survive a reload of the events.
        loadEvents(s, {wireEvent(1, "Team Meeting", QDate(2026, 3, 5), QDate(2026, 3, 5), "red"),
                       wireEvent(5, "new meeting", QDate(2026, 3, 6), QDate(2026, 3, 6), "red")});
        QCOMPARE(titles(s.body->searchList()), (QStringList{"Team Meeting", "new meeting"}));
        QCOMPARE(s.body->searchInput()->text(), QStringLiteral("meeting"));

        QTest::mouseClick(s.body->resetButton(), Qt::LeftButton);
        QCOMPARE(s.body->searchInput()->text(), QString());
        QVERIFY(!s.body->colorDot(EventColor::red)->isChecked());
        // The count goes back to all loaded events, which are two since the reload.
        QCOMPARE(s.body->searchCount()->text(), QStringLiteral("2"));
    }

    void dateBounds() {
        signIn();
        Screen s(1400, 900);
        // One event ends on 3 March and the other starts on the 10th, so bounds can be set exactly
        // on an edge and in the gap between them.
        loadEvents(s, {wireEvent(1, "early", QDate(2026, 3, 1), QDate(2026, 3, 3)),
                       wireEvent(2, "late", QDate(2026, 3, 10), QDate(2026, 3, 12))});
        QCOMPARE(s.body->boundButton(true)->text(), QStringLiteral("~ (무한)"));
        QCOMPARE(s.body->boundButton(false)->text(), QStringLiteral("~ (무한)"));

        QTest::mouseClick(s.body->boundButton(true), Qt::LeftButton);
        auto* picker = s.topDialog<DatePicker>();
        QVERIFY(picker);
        // The argument of boundButton picks the start bound when true and the end bound when
        // false. An event passes the start bound if it ends on that day or later.
        picker->pick(QDate(2026, 3, 3));
        QCOMPARE(s.body->boundButton(true)->text(), QStringLiteral("26.03.03"));
        QCOMPARE(titles(s.body->searchList()), (QStringList{"early", "late"})); // ends on the bound: kept

        QTest::mouseClick(s.body->boundButton(false), Qt::LeftButton);
        // With the end at the 9th, the event starting on the 10th falls out, while the first
        // overlaps the bounds on the 3rd and stays.
        s.topDialog<DatePicker>()->pick(QDate(2026, 3, 9));
        QCOMPARE(titles(s.body->searchList()), QStringList{"early"});

        // A start after the end empties the list, without a warning.
        QTest::mouseClick(s.body->boundButton(true), Qt::LeftButton);
        s.topDialog<DatePicker>()->pick(QDate(2026, 3, 20));
        QCOMPARE(s.body->searchCount()->text(), QStringLiteral("0"));
        QCOMPARE(s.body->searchList()->emptyText(), QStringLiteral("조건에 맞는 일정이 없습니다."));
        QVERIFY(!s.body->searchList()->grab().isNull());

        // Cancelling changes nothing.
        QTest::mouseClick(s.body->boundButton(false), Qt::LeftButton);
        QTest::mouseClick(s.topDialog<DatePicker>()->findChild<QPushButton*>("datePickerCancel"),
                          Qt::LeftButton);
        QTRY_COMPARE(s.root->modalHost()->count(), 0);
        QCOMPARE(s.body->boundButton(false)->text(), QStringLiteral("26.03.09"));
    }

    void addDialog() {
        signIn();
        Screen s(1400, 900);
        // The selected day becomes both ends of a new event's range.
        s.body->selectDay(QDate(2026, 3, 20));
        QTest::mouseClick(s.body->addButton(), Qt::LeftButton);
        auto* dialog = s.topDialog<EventDialog>();
        QVERIFY(dialog);
        QCOMPARE(dialog->headingText(), QStringLiteral("일정 추가"));
        QCOMPARE(dialog->saveButton()->text(), QStringLiteral("추가"));
        QCOMPARE(dialog->titleInput()->placeholderText(), QStringLiteral("일정 제목"));
        QCOMPARE(dialog->rangeButton()->text(), QStringLiteral("2026.03.20 - 2026.03.20"));
        // The focus arrives some time after the dialog opens, so this has to wait rather than
        // check once.
        QTRY_VERIFY(dialog->titleInput()->hasFocus());

        // Without a title nothing happens.
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        QCOMPARE(s.root->modalHost()->count(), 1);
        QVERIFY(backend->requestsTo("/service/calendar/upsert").isEmpty());

        dialog->titleInput()->insert("촬영");
        QTest::mouseClick(dialog->rangeButton(), Qt::LeftButton);
        auto* range = s.topDialog<DateRangePicker>();
        QVERIFY(range);
        range->clickDay(QDate(2026, 4, 2));
        range->clickDay(QDate(2026, 4, 3));
        QCOMPARE(range->rangeText(), QStringLiteral("2026.04.02 - 2026.04.03"));
        QTest::mouseClick(range->confirmButton(), Qt::LeftButton);
        // Waits until the range picker has gone and the same event dialog is on top again, with
        // its typed title intact.
        QTRY_COMPARE(s.topDialog<EventDialog>(), dialog);
        QCOMPARE(dialog->rangeButton()->text(), QStringLiteral("2026.04.02 - 2026.04.03"));
        QTest::mouseClick(dialog->colorDot(EventColor::green), Qt::LeftButton);
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);

        QTRY_COMPARE(s.root->modalHost()->count(), 0);
        // Saving moves the page to the event's first day: the selection, the focused day and with
        // it the month, here from March to April.
        QCOMPARE(s.body->selectedDay(), QDate(2026, 4, 2));
        QCOMPARE(s.body->focusedDay(), QDate(2026, 4, 2));
        QCOMPARE(s.body->monthLabel()->text(), QStringLiteral("2026년 4월"));
        QTRY_COMPARE(backend->requestsTo("/service/calendar/upsert").size(), 1);
        const QJsonObject sent = backend->requestsTo("/service/calendar/upsert")[0].json().toObject();
        QCOMPARE(sent.value("title").toString(), QStringLiteral("촬영"));
        QCOMPARE(sent.value("color").toString(), QStringLiteral("green"));
        // Midnight in Seoul written as UTC, nine hours earlier, so 2 April goes out as 15:00 on 1
        // April. The end is the midnight that opens the last day, not the one that closes it.
        QCOMPARE(sent.value("start_date").toString(), QStringLiteral("2026-04-01T15:00:00.000Z"));
        QCOMPARE(sent.value("end_date").toString(), QStringLiteral("2026-04-02T15:00:00.000Z"));
        // The key must be present and hold null: a missing key would read as undefined, for which
        // isNull() is false.
        QVERIFY(sent.value("id").isNull());
        // Waits for the save to finish while the window and the models still exist. The other
        // tests that save or delete end the same way.
        QTRY_VERIFY(!s.root->loading()->isLoading());
    }

    void editAndDeleteFromMenu() {
        signIn();
        Screen s(1400, 900);
        s.body->setFocusedDay(QDate(2026, 3, 1));
        loadEvents(s, {wireEvent(7, "편집 전", QDate(2026, 3, 5), QDate(2026, 3, 5), "blue", "메모")});
        // The key of an event that came with an id is that id as text.
        openContextMenu(s.body->calendar(), QDate(2026, 3, 5), "7");
        QVERIFY(menuAction(s.body, "수정") && menuAction(s.body, "삭제"));
        menuAction(s.body, "수정")->trigger();
        auto* dialog = s.topDialog<EventDialog>();
        QVERIFY(dialog);
        QCOMPARE(dialog->headingText(), QStringLiteral("일정 수정"));
        QCOMPARE(dialog->saveButton()->text(), QStringLiteral("저장"));
        QCOMPARE(dialog->titleInput()->text(), QStringLiteral("편집 전"));
        QCOMPARE(dialog->descriptionInput()->toPlainText(), QStringLiteral("메모"));
        QTest::mouseClick(dialog->colorDot(EventColor::red), Qt::LeftButton);
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(backend->requestsTo("/service/calendar/upsert").size(), 1);
        const QJsonObject sent = backend->requestsTo("/service/calendar/upsert")[0].json().toObject();
        // The id goes back with the changes, which is what tells the server to update this event
        // rather than add one.
        QCOMPARE(sent.value("id").toInt(), 7);
        QCOMPARE(sent.value("color").toString(), QStringLiteral("red"));
        QTRY_VERIFY(!s.root->loading()->isLoading());

        // The first menu may still be a child of the page, and menuAction would then find it
        // instead of the new one. Deleting null is fine if it has already gone.
        delete s.body->findChild<QMenu*>("eventMenu");
        openContextMenu(s.body->calendar(), QDate(2026, 3, 5), "7");
        menuAction(s.body, "삭제")->trigger();
        QTRY_COMPARE(backend->requestsTo("/service/calendar/delete").size(), 1);
        // The whole body is compared, so nothing but the id may be sent.
        QCOMPARE(backend->requestsTo("/service/calendar/delete")[0].json().toObject(),
                 (QJsonObject{{"id", 7}}));
        QTRY_VERIFY(!s.root->loading()->isLoading());
    }

    void deleteNeedsAnId() {
        signIn();
        Screen s(1400, 900);
        s.body->setFocusedDay(QDate(2026, 3, 1));
        // The first entry has a null id, like an event the server hasn't stored yet; the second is
        // an ordinary one on the same day.
        loadEvents(s, {wireEvent({}, "저장 전", QDate(2026, 3, 5), QDate(2026, 3, 5)),
                       wireEvent(8, "저장됨", QDate(2026, 3, 5), QDate(2026, 3, 5))});
        s.body->selectDay(QDate(2026, 3, 5));
        EventListView* list = s.body->dayList();
        QCOMPARE(titles(list), (QStringList{"저장 전", "저장됨"}));
        QCOMPARE(list->eventDelegate()->periodText(*list->eventModel()->eventAt(0)),
                 QStringLiteral("03.05 ~ 03.05"));
        // The list's buttons are painted by the delegate and are not widgets, so the click goes to
        // the viewport at the place the list reports for that row.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->buttonRect(0, EventListDelegate::Button::remove).center());
        // An event without an id still has a key; the test reads it from the model because it
        // can't know it beforehand.
        const QString key = list->eventModel()->eventAt(0)->key;
        openContextMenu(s.body->calendar(), QDate(2026, 3, 5), key);
        menuAction(s.body, "삭제")->trigger();
        // A request that must not happen can't be waited for, so this gives a wrong one time to
        // arrive. The check covers the row button and the menu entry together.
        QTest::qWait(100);
        QVERIFY(backend->requestsTo("/service/calendar/delete").isEmpty());

        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->buttonRect(1, EventListDelegate::Button::remove).center());
        // Exactly one request, for the event with an id, confirms that neither of the earlier
        // attempts was sent late.
        QTRY_COMPARE(backend->requestsTo("/service/calendar/delete").size(), 1);
        QCOMPARE(backend->requestsTo("/service/calendar/delete")[0].json().toObject(),
                 (QJsonObject{{"id", 8}}));

        // The pencil opens the edit dialog.
        QTRY_VERIFY(!s.root->loading()->isLoading());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->buttonRect(0, EventListDelegate::Button::edit).center());
        QVERIFY(s.topDialog<EventDialog>());
        QCOMPARE(s.topDialog<EventDialog>()->headingText(), QStringLiteral("일정 수정"));
    }

    void monthPicker() {
        signIn();
        Screen s(1400, 900);
        s.body->selectDay(QDate(2026, 3, 20));
        // The click goes to the widget around the month label, which is the part that opens the
        // picker.
        QTest::mouseClick(s.body->monthLabel()->parentWidget(), Qt::LeftButton);
        auto* picker = s.topDialog<MonthPicker>();
        QVERIFY(picker);
        QCOMPARE(picker->size(), QSize(300, 420));
        QVERIFY(picker->isYearMode());
        QCOMPARE(picker->titleText(), QStringLiteral("년도 선택"));
        QCOMPARE(picker->bottomButton()->text(), QStringLiteral("취소"));
        QCOMPARE(picker->yearList()->count(), 11);
        QCOMPARE(picker->yearList()->currentItem()->text(), QStringLiteral("2026"));

        // The same month changes nothing.
        picker->pickYear(2026);
        // Picking the month already shown keeps the 20th. A different month goes to its first day,
        // as 2027 does below.
        QTest::mouseClick(picker->monthButton(3), Qt::LeftButton);
        QTRY_COMPARE(s.root->modalHost()->count(), 0);
        QCOMPARE(s.body->focusedDay(), QDate(2026, 3, 20));

        QTest::mouseClick(s.body->monthLabel()->parentWidget(), Qt::LeftButton);
        picker = s.topDialog<MonthPicker>();
        QListWidget* years = picker->yearList();
        QListWidgetItem* y2027 = years->item(7);
        // The item has to be scrolled into view first, or its rectangle could lie outside the
        // viewport and the click would miss it.
        years->scrollToItem(y2027);
        QTest::mouseClick(years->viewport(), Qt::LeftButton, {}, years->visualItemRect(y2027).center());
        QVERIFY(!picker->isYearMode());
        QCOMPARE(picker->titleText(), QStringLiteral("2027년"));
        QCOMPARE(picker->bottomButton()->text(), QStringLiteral("뒤로"));
        QCOMPARE(picker->monthButton(12)->text(), QStringLiteral("12월"));
        QTest::mouseClick(picker->bottomButton(), Qt::LeftButton);
        QVERIFY(picker->isYearMode());
        // Going back to the years has changed nothing on the page; the year is picked once more
        // and only the month button closes the dialog.
        picker->pickYear(2027);
        QTest::mouseClick(picker->monthButton(5), Qt::LeftButton);
        QTRY_COMPARE(s.root->modalHost()->count(), 0);
        QCOMPARE(s.body->focusedDay(), QDate(2027, 5, 1));
        QCOMPARE(s.body->monthLabel()->text(), QStringLiteral("2027년 5월"));
        QVERIFY(s.home.loadedHolidayYears().contains(2027));

        // "취소" closes without a change.
        QTest::mouseClick(s.body->monthLabel()->parentWidget(), Qt::LeftButton);
        QTest::mouseClick(s.topDialog<MonthPicker>()->bottomButton(), Qt::LeftButton);
        QTRY_COMPARE(s.root->modalHost()->count(), 0);
        QCOMPARE(s.body->focusedDay(), QDate(2027, 5, 1));
    }

    void monthChangesLoadHolidays() {
        signIn();
        Screen s(1400, 900);
        // The last row of December 2026 runs into 2027, so showing this month has to load the
        // holidays of both years.
        s.body->setFocusedDay(QDate(2026, 12, 15));
        // New year's day shows in December's last row, red like in January.
        QVERIFY(s.home.loadedHolidayYears().contains(2027));
        QCOMPARE(s.body->calendar()->numberColor(QDate(2027, 1, 1)).rgb(), kRedNumber.rgb());
        QCOMPARE(s.body->calendar()->numberColor(QDate(2027, 1, 1)).alphaF(), 0.4f);
        QTest::mouseClick(s.body->nextMonthButton(), Qt::LeftButton);
        QCOMPARE(s.body->focusedDay(), QDate(2027, 1, 1));
        QCOMPARE(s.body->monthLabel()->text(), QStringLiteral("2027년 1월"));
        QVERIFY(s.home.loadedHolidayYears().contains(2027));
        // The same day in its own month: full red with no fading. It is the focused day but not
        // the selected one, otherwise its number would be white.
        QCOMPARE(s.body->calendar()->numberColor(QDate(2027, 1, 1)), kRedNumber);

        // Refresh-all keeps the shown year's holidays.
        awaitTask(s.home.reloadData());
        QVERIFY(s.home.loadedHolidayYears().contains(2027));
        QCOMPARE(s.home.holidays().value(QDate(2027, 1, 1)), QStringList{"신정"});
        QCOMPARE(s.body->focusedDay(), QDate(2027, 1, 1));

        QTest::mouseClick(s.body->previousMonthButton(), Qt::LeftButton);
        // Going back lands on the 1st and not on the 15th from which the test started.
        QCOMPARE(s.body->focusedDay(), QDate(2026, 12, 1));

        // A horizontal swipe to the left shows the next month.
        CalendarView* cal = s.body->calendar();
        // 200 pixels to the left and only 5 down, so the movement is clearly horizontal.
        const QPoint from(cal->width() - 20, 200), to(cal->width() - 220, 205);
        QTest::mousePress(cal, Qt::LeftButton, {}, from);
        QTest::mouseMove(cal, to);
        QTest::mouseRelease(cal, Qt::LeftButton, {}, to);
        QCOMPARE(s.body->focusedDay(), QDate(2027, 1, 1));
        // One notch of a wheel to the side, as an angle of 120 with no pixel distance. A positive
        // horizontal angle goes back a month.
        QWheelEvent wheel(QPointF(100, 100), cal->mapToGlobal(QPointF(100, 100)), {}, QPoint(120, 0),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(cal, &wheel);
        QCOMPARE(s.body->focusedDay(), QDate(2026, 12, 1));
    }

    void cardClicks_data() {
        QTest::addColumn<int>("card");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("model");
        // tab is the tab the click must select in the card's own model, and page is the home page
        // index it must switch to. Two cards share each model and page and differ only in the tab.
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("page");
        QTest::addRow("orders to process") << 0 << "처리 필요 주문" << "0건" << "order" << 0 << 2;
        QTest::addRow("orders to ship") << 1 << "상품 발송 주문" << "0건" << "order" << 1 << 2;
        QTest::addRow("today's sales") << 2 << "오늘의 매출" << "0원" << "sf" << 0 << 3;
        QTest::addRow("upcoming payouts") << 3 << "곧 정산금" << "0원" << "sf" << 1 << 3;
        QTest::addRow("inquiries waiting") << 4 << "답변 대기 문의" << "0건" << "ir" << 0 << 4;
        QTest::addRow("new reviews") << 5 << "신규 리뷰" << "0건" << "ir" << 1 << 4;
    }

    void cardClicks() {
        QFETCH(int, card);
        QFETCH(QString, title);
        QFETCH(QString, value);
        QFETCH(QString, model);
        QFETCH(int, tab);
        QFETCH(int, page);
        signIn();
        Screen s(1400, 900);
        // Puts every model on the tab that is not expected, so a click that leaves the tab alone
        // fails the test.
        s.order.changeTab(tab == 0 ? 1 : 0);
        s.sf.changeTab(tab == 0 ? 1 : 0);
        s.ir.changeTab(tab == 0 ? 1 : 0);
        SummaryCard* c = s.body->summaryCard(card);
        QCOMPARE(c->title(), title);
        QCOMPARE(c->value(), value);
        // Created after the setup so that it counts only what the click causes. One click must
        // announce the page change once.
        QSignalSpy pageChanges(&s.home, &HomeLogic::changed);
        QTest::mouseClick(c, Qt::LeftButton);
        QCOMPARE(s.home.currentPageIndex(), page);
        const int tabNow = model == "order" ? s.order.currentTab()
                           : model == "sf"  ? s.sf.tab()
                                            : s.ir.currentTab();
        QCOMPARE(tabNow, tab);
        QCOMPARE(pageChanges.count(), 1);
    }

    void todaysSalesFromTheSalesModel() {
        signIn();
        // Uses the real date, because the sales card goes by that and not by the today set on the
        // calendar.
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        const QString yesterday = QDate::currentDate().addDays(-1).toString(Qt::ISODate);
        backend->on(
            "GET", "/service/sale",
            Response::json(
                200, QJsonObject{{"naver", QJsonArray{QJsonObject{{"date", today}, {"totalAmount", 1200.5}},
                                                      QJsonObject{{"date", yesterday}, {"totalAmount", 99}}}},
                                 {"ably", QJsonArray{QJsonObject{{"date", today}, {"totalAmount", 3000}}}}}));
        Screen s(1400, 900);
        // Nothing has been read yet, and that shows as zero; a read that failed shows a dash, as
        // failedReadsShowNoFigure checks.
        QCOMPARE(s.body->summaryCard(2)->value(), QStringLiteral("0원"));
        awaitTask(s.sf.saleLogic()->getData());
        // The day's amounts from both platforms are added: 1,200.5 and 3,000 make 4,200.5, shown
        // without the fraction. Yesterday's 99 is left out.
        QCOMPARE(s.body->summaryCard(2)->value(), QStringLiteral("4,200원"));
    }

    void failedReadsShowNoFigure() {
        signIn();
        backend->on("GET", "/service/sale", Response::json(500, QJsonObject{}));
        backend->on("GET", "/service/finance", Response::json(500, QJsonObject{}));
        Screen s(1400, 900);
        awaitTask(s.sf.saleLogic()->getData());
        awaitTask(s.sf.financeLogic()->getData());
        QCOMPARE(s.body->summaryCard(2)->value(), QStringLiteral("-"));
        QCOMPARE(s.body->summaryCard(3)->value(), QStringLiteral("-"));
        // Sales now answers with an empty list, a real zero, so its card shows a figure again. The
        // payout card keeps its dash: each card follows its own read.
        backend->on("GET", "/service/sale", Response::json(200, QJsonObject{{"naver", QJsonArray{}}}));
        awaitTask(s.sf.saleLogic()->getDataReload());
        QCOMPARE(s.body->summaryCard(2)->value(), QStringLiteral("0원"));
        QCOMPARE(s.body->summaryCard(3)->value(), QStringLiteral("-"));

        // The two order cards: a failed or refused orders read is no figure either.
        backend->on("GET", "/service/stock",
                    Response::json(200, QJsonObject{{"result", true}, {"data", QJsonObject{}}}));
        // Two ways to fail: an error status, and a normal status whose body says the result is
        // false.
        for (const Response& failure :
             {Response::json(500, QJsonObject{}), Response::json(200, QJsonObject{{"result", false}})}) {
            backend->on("GET", "/service/order", failure);
            awaitTask(s.order.loadDatas());
            QCOMPARE(s.body->summaryCard(0)->value(), QStringLiteral("-"));
            QCOMPARE(s.body->summaryCard(1)->value(), QStringLiteral("-"));
        }
        backend->on("GET", "/service/order",
                    Response::json(200, QJsonObject{{"result", true}, {"data", QJsonObject{}}}));
        awaitTask(s.order.loadDatas());
        QCOMPARE(s.body->summaryCard(0)->value(), QStringLiteral("0건"));
        QCOMPARE(s.body->summaryCard(1)->value(), QStringLiteral("0건"));
    }

    void summaryCardValue() {
        SummaryCard card("오늘의 매출", QIcon(), QColor::fromRgba(0xFFD32F2F), {});
        QCOMPARE(SummaryCard::splitUnit("1,234건"), (QPair<QString, QString>{"1,234", "건"}));
        QCOMPARE(SummaryCard::splitUnit("56,000원"), (QPair<QString, QString>{"56,000", "원"}));
        // With no unit at the end the second part is empty and the number is left whole.
        QCOMPARE(SummaryCard::splitUnit("12"), (QPair<QString, QString>{"12", ""}));
        card.resize(200, 110);
        card.setValue("1,234건");
        // The argument is the width available for the figure. A short one has room to spare and
        // still gets exactly 1, the upper limit.
        QCOMPARE(card.valueScale(168), 1.0);
        // A long figure shrinks to the card, never grows.
        card.setValue("123,456,789,012원");
        QVERIFY(card.valueScale(100) < 1.0);
        QVERIFY(!card.grab().isNull());
    }

    void failingFigureGivesZero() {
        // Has to be set before the call. The text must match the prefix plus the exception's
        // message exactly, and the test fails if it is never logged, so this checks the logging as
        // well as the zero.
        QTest::ignoreMessage(QtDebugMsg, "Dashboard Finance Calculate Error: no settlements");
        QCOMPARE(DashboardBody::guardedFigure("Dashboard Finance Calculate Error: ",
                                              []() -> double { throw std::runtime_error("no settlements"); }),
                 0.0);
        QCOMPARE(DashboardBody::guardedFigure("Dashboard Summary Calculate Error: ", [] { return 1234.5; }),
                 1234.5);
    }

    void waitingInquiriesAndReviewsAreCounted() {
        signIn();
        auto item = [](int id, bool answered) {
            return QJsonObject{{"id", id},       {"platform", "naver"},     {"title", "사이즈 문의"},
                               {"content", "x"}, {"is_answered", answered}, {"date", "2026-03-01T00:00:00Z"}};
        };
        QJsonArray inquiries, reviews;
        // Even numbers are answered, so half of 1,234, which is 617, still wait.
        for (int i = 0; i < 1234; ++i)
            inquiries.append(item(i, i % 2 == 0));
        // Only the first of the three reviews is answered, which leaves two.
        for (int i = 0; i < 3; ++i)
            reviews.append(item(5000 + i, i == 0));
        backend->on("GET", "/service/inquiry", Response::json(200, envelope(inquiries)));
        backend->on("GET", "/service/review", Response::json(200, envelope(reviews)));
        Screen s(1400, 900);
        QCOMPARE(s.body->summaryCard(4)->value(), QStringLiteral("0건"));
        awaitTask(s.ir.loadDatas());
        // 617 of the 1,234 inquiries and two of the three reviews still wait; the cards follow the lists.
        QCOMPARE(s.body->summaryCard(4)->value(), QStringLiteral("617건"));
        QCOMPARE(s.body->summaryCard(5)->value(), QStringLiteral("2건"));
        // Now the first 1,000 wait and the last 234 are answered. The new total also shows the
        // thousands separator in the figure.
        for (int i = 0; i < 1234; ++i)
            inquiries[i] = item(i, i >= 1000);
        backend->on("GET", "/service/inquiry/reload", Response::json(200, envelope(inquiries)));
        awaitTask(s.ir.inquiryLogic()->getDataReload());
        QCOMPARE(s.body->summaryCard(4)->value(), QStringLiteral("1,000건"));
    }

    void ordersToProcessCountWhatIsLeftToBuy() {
        signIn();
        // One product line of an order: the option it needs and how many pieces are still to be
        // handed out.
        auto line = [](const char* no, int option, int remain) {
            return QJsonObject{{"product_order_no", no},
                               {"product_name", "니트"},
                               {"option_id", option},
                               {"option_config", "블랙"},
                               {"remain_quantity", remain}};
        };
        const QJsonObject data{
            {"naver",
             QJsonArray{QJsonObject{{"order_no", "N1"},
                                    {"products", QJsonArray{line("1", 7, 1000), line("2", 8, 234)}}}}}};
        backend->on("GET", "/service/order",
                    Response::json(200, QJsonObject{{"result", true}, {"data", data}}));
        backend->on("GET", "/service/stock", Response::json(200, QJsonObject{}));
        Screen s(1400, 900);
        QCOMPARE(s.body->summaryCard(0)->value(), QStringLiteral("0건"));
        awaitTask(s.order.loadDatas());
        // The card adds up pieces rather than orders or lines: 1,000 and 234 from a single order.
        // With no stock on hand nothing can be shipped, so the second card stays at zero.
        QCOMPARE(s.body->summaryCard(0)->value(), QStringLiteral("1,234건"));
        QCOMPARE(s.body->summaryCard(1)->value(), QStringLiteral("0건"));

        // A thousand on hand of option 7: it needs nothing more, and its line can be packed.
        backend->on(
            "GET", "/service/stock",
            Response::json(200, QJsonObject{{"inventories", QJsonArray{QJsonObject{{"option_id", 7},
                                                                                   {"product_name", "니트"},
                                                                                   {"option_config", "블랙"},
                                                                                   {"quantity", 1000}}}}}));
        awaitTask(s.order.orderLogic()->loadStockData());
        // Only the stock is read again, and the figures follow without a new orders read. Option 7
        // needs 1,000 less 1,000, so nothing, and the 234 of option 8 remain. The second card
        // counts lines and not pieces, hence one.
        QCOMPARE(s.body->summaryCard(0)->value(), QStringLiteral("234건"));
        QCOMPARE(s.body->summaryCard(1)->value(), QStringLiteral("1건"));
    }

    void withoutModels() {
        Screen s(1400, 900, false);
        QCOMPARE(s.body->summaryCard(0)->value(), QStringLiteral("0건"));
        QCOMPARE(s.body->summaryCard(3)->value(), QStringLiteral("0원"));
        // With no model behind the card the click must simply do nothing; getting to the next line
        // is the check.
        QTest::mouseClick(s.body->summaryCard(2), Qt::LeftButton);
        QCOMPARE(s.body->searchCount()->text(), QStringLiteral("0"));
    }

    void layoutByWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("wide");
        // The two widths sit on either side of the limit, so an off-by-one in the comparison would
        // show.
        QTest::addRow("1199 wide: rows of three") << 1199 << false;
        QTest::addRow("1200 wide: one row") << 1200 << true;
    }

    void layoutByWidth() {
        QFETCH(int, width);
        QFETCH(bool, wide);
        signIn();
        Screen s(width, 900);
        QCOMPARE(s.body->isWide(), wide);
        SummaryCard* first = s.body->summaryCard(0);
        SummaryCard* fourth = s.body->summaryCard(3);
        QCOMPARE(first->height(), 110);
        // Comparing the truth of "same row" with wide tests both layouts in one line: the fourth
        // card is beside the first when wide and in a second row when not.
        QCOMPARE(fourth->y() == first->y(), wide);
        TodoItem* memo1 = s.body->todoItem(0);
        TodoItem* memo4 = s.body->todoItem(3);
        QCOMPARE(memo4->y() == memo1->y(), wide);
        QCOMPARE(memo1->height(), wide ? 180 : 160);
        QWidget* calendar = s.body->block("calendar");
        QWidget* day = s.body->block("day");
        QWidget* search = s.body->block("search");
        if (wide) {
            QCOMPARE(calendar->height(), 588);
            // QRect::right() and bottom() give the last pixel inside, so 17 beyond them is a gap
            // of 16 pixels. The next line uses the same rule downwards.
            QCOMPARE(day->x(), calendar->geometry().right() + 17);
            QCOMPARE(search->y(), day->geometry().bottom() + 17);
            QCOMPARE(day->height(), search->height());
        } else {
            const int available = s.body->widget()->width() - 32;
            // Three columns with two gaps of 12 between them. For a content width of 1,199, 1,167
            // is available and each card gets 1,143 / 3 = 381.
            QCOMPARE(first->width(), (available - 24) / 3);
            QCOMPARE(fourth->y(), first->y() + 110 + 12);
            QCOMPARE(day->height(), 300);
            QCOMPARE(search->height(), 350);
            QVERIFY(day->y() > calendar->geometry().bottom());
        }
        // The layout follows the window.
        s.root->resize(wide ? 1100 : 1300, 900);
        QTRY_COMPARE(s.body->isWide(), !wide);
        QTRY_COMPARE(s.body->summaryCard(3)->y() == s.body->summaryCard(0)->y(), !wide);
    }

    void memoEditing() {
        signIn();
        // This first reply has no update time, so the stamp must say that there is no record. The
        // reload route adds one.
        backend->on("GET", "/service/todo",
                    Response::json(200, envelope({QJsonObject{{"category", "PRODUCT"}, {"memo", "기존"}}})));
        backend->on("GET", "/service/todo/reload",
                    Response::json(200, envelope({QJsonObject{{"category", "PRODUCT"},
                                                              {"memo", "기존"},
                                                              {"updated_at", "2026-03-02T01:30:00Z"}}})));
        // Echoes the category and memo it was sent and adds a newer time, so the stamp seen after
        // saving can only have come from this reply.
        backend->on("POST", "/service/todo/update", [](const FakeBackend::Request& r) {
            const QJsonObject body = r.json().toObject();
            return Response::json(200, envelope({QJsonObject{{"category", body.value("category")},
                                                             {"memo", body.value("memo")},
                                                             {"updated_at", "2026-03-03T02:00:00Z"}}}));
        });
        Screen s(1400, 900);
        awaitTask(s.home.loadTodoDatas());
        const QStringList expectedTitles{"제품 업데이트", "인스타 릴스", "인스타 콘텐츠", "블로그",
                                         "제품 촬영"};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(s.body->todoItem(i)->title(), expectedTitles[i]);
        TodoItem* card = s.body->todoItem(0);
        QCOMPARE(card->memoLabel()->text(), QStringLiteral("기존"));
        QCOMPARE(card->stampLabel()->toolTip(), QStringLiteral("기록 없음"));
        // A category missing from the reply still has its card, with the text for an empty memo.
        QCOMPARE(s.body->todoItem(1)->memoLabel()->text(), QStringLiteral("아직 없어요"));
        QCOMPARE(card->toggleButton()->text(), QStringLiteral("수정"));

        // Clicking the body starts editing; the editor gets the focus shortly after, with the cursor at the
        // end of "기존" (the stack may hand it the focus earlier, before the cursor moves).
        QTest::mouseClick(card->body(), Qt::LeftButton);
        QVERIFY(card->isEditing());
        QCOMPARE(card->toggleButton()->text(), QStringLiteral("저장"));
        QCOMPARE(card->editor()->placeholderText(), QStringLiteral("아이디어를 적어보세요"));
        // The memo has two characters, so 2 is its end. Waiting matters here: the insertion below
        // goes in at the cursor and would otherwise land in front of the old text.
        QTRY_COMPARE(card->editor()->textCursor().position(), 2);
        QTRY_VERIFY(card->editor()->hasFocus());
        card->editor()->insertPlainText(" 추가");

        // A refresh-all meanwhile keeps the typed text and updates the stamp.
        awaitTask(s.home.loadTodoDatas(true));
        QCOMPARE(card->text(), QStringLiteral("기존 추가"));
        // 01:30 UTC is 10:30 in Seoul, on a Monday.
        QCOMPARE(card->stampLabel()->toolTip(), QStringLiteral("2026-03-02(월) 10:30"));

        // While a card is being edited the same button saves: it ends the editing at once and the
        // request follows.
        QTest::mouseClick(card->toggleButton(), Qt::LeftButton);
        QVERIFY(!card->isEditing());
        QTRY_COMPARE(backend->requestsTo("/service/todo/update").size(), 1);
        QCOMPARE(backend->requestsTo("/service/todo/update")[0].json().toObject(),
                 (QJsonObject{{"category", "PRODUCT"}, {"memo", "기존 추가"}}));
        // The stamp changes only when the reply arrives: 02:00 UTC is 11:00 in Seoul.
        QTRY_COMPARE(card->stampLabel()->toolTip(), QStringLiteral("2026-03-03(화) 11:00"));
        QCOMPARE(card->memoLabel()->text(), QStringLiteral("기존 추가"));
        QTRY_VERIFY(!s.root->loading()->isLoading());

        // A long unbroken memo wraps inside its card rather than running off it.
        backend->on("GET", "/service/todo/reload",
                    Response::json(200, envelope({QJsonObject{{"category", "PRODUCT"},
                                                              {"memo", QString(400, QChar(u'w'))}}})));
        // The card isn't being edited now, so this time the reloaded text replaces what it shows.
        awaitTask(s.home.loadTodoDatas(true));
        QApplication::processEvents();
        // Taller than three lines of text means that the memo wrapped; the width check below means
        // that it didn't get its room by widening the label.
        QTRY_VERIFY(card->memoLabel()->height() > 3 * card->memoLabel()->fontMetrics().height());
        QVERIFY2(
            card->memoLabel()->width() <= card->body()->width(),
            qPrintable(QStringLiteral("%1 > %2").arg(card->memoLabel()->width()).arg(card->body()->width())));
        QCOMPARE(card->text(), QString(400, QChar(u'w')));

        // Editing that ends at once does not grab the focus later; a card that goes is not touched.
        TodoItem* other = s.body->todoItem(2);
        // The first call starts editing and the second ends it before the delayed focus comes.
        // Ending counts as a save even with the text unchanged, which accounts for the second
        // update request below.
        other->_toggleEdit();
        other->_toggleEdit();
        QTest::qWait(80);
        QVERIFY(!other->editor()->hasFocus());
        QTRY_COMPARE(backend->requestsTo("/service/todo/update").size(), 2);
        QTRY_VERIFY(!s.root->loading()->isLoading());
        TodoItem* gone = s.body->todoItem(4);
        gone->_toggleEdit();
        // The card is destroyed while its delayed focus is still pending. Nothing is compared
        // afterwards: getting through the wait without a crash is the check.
        delete gone;
        QTest::qWait(80);
    }
};

// Provides main with an application object and runs the slots. The moc output is included below it
// because a class with Q_OBJECT declared in a source file needs its generated code in the same
// translation unit.
QTEST_MAIN(TstHomeDashboard)
#include "tst_home_dashboard.moc"
