// The home model without a window: calendar events (filing, lanes, the wire form, writes), the memo
// cards, the dashboard's figures and the user's name.
#include "auth_session.h"
#include "await_task.h"
#include "backend_test.h"
#include "domain_test.h"
#include "fake_backend.h"
#include "features/home/dashboard_figures.h"
#include "features/home/home_logic.h"
#include "seoul_test_main.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

using Response = FakeBackend::Response;
using auth_session::tokenWithPayload;

namespace {
// Only an undefined id leaves the key out. A null id is not undefined, so it goes into the object
// as an explicit null.
QJsonObject wireEvent(const QJsonValue& id, const QString& title, const QString& start, const QString& end,
                      const QString& color = QStringLiteral("blue")) {
    QJsonObject o{
        {"title", title}, {"description", ""}, {"start_date", start}, {"end_date", end}, {"color", color}};
    if (!id.isUndefined())
        o.insert("id", id);
    return o;
}

// The shape of a successful answer. Rows that test a refusal or a malformed answer build their
// object by hand instead, because result is fixed to true here.
QJsonObject envelope(const QJsonArray& data) {
    return QJsonObject{{"result", true}, {"data", data}};
}

// "MM-dd:title+title …" over the filed days.
QString filedText(const HomeLogic& home) {
    QStringList days;
    // begin() and end() come from two separate calls, so events() must hand out the same container
    // both times. The expected strings run from the earliest day to the latest, so they also
    // depend on events() iterating in date order.
    for (auto it = home.events().begin(); it != home.events().end(); ++it) {
        QStringList titles;
        // Titles stay in the order in which the day's list holds them, which is not the lane
        // order: "nine+ten" is expected although ten has lane 0 and nine has lane 1.
        for (const EventPtr& e : it.value())
            titles << e->title;
        days << it.key().toString("MM-dd") + ":" + titles.join('+');
    }
    return days.join(' ');
}

// Tells a key taken from a server id, such as "17", from one made up locally. A local key cannot
// be predicted in an expected string, so calendarFiling prints it as "~".
bool isNumber(const QString& text) {
    bool ok = false;
    text.toDouble(&ok);
    return ok;
}
} // namespace

// Each slot with a matching _data function runs once per row, and each run builds its own
// HomeLogic, so no calendar, memo or holiday state carries over between rows. Where the backend
// matters, a slot scripts the answers first, starts a task, and then checks the model, the
// requests sent and the feedback shown.
class TstHomeLogic : public BackendTest {
    Q_OBJECT

private slots:
    void calendarFiling_data() {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("filed");
        QTest::addColumn<QString>("lanes");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("colors");
        QTest::addColumn<bool>("notified");
        // These carry no zone, so they are read as local midnights and an event is filed under
        // exactly the dates written here.
        const QString d1 = "2026-03-01T00:00:00", d2 = "2026-03-02T00:00:00", d3 = "2026-03-03T00:00:00",
                      d4 = "2026-03-04T00:00:00";
        // A takes lane 0 for the 1st to the 3rd. B shares the 2nd with A and moves to lane 1. C on
        // the 4th meets nobody in lane 0, so that lane is used again.
        QTest::addRow("three days, then one inside, then one after")
            << envelope({wireEvent(1, "A", d1, d3), wireEvent(2, "B", d2, d2), wireEvent(3, "C", d4, d4)})
            << "03-01:A 03-02:A+B 03-03:A 03-04:C" << "A=0 B=1 C=0" << "A=1 B=2 C=3" << "A=blue B=blue C=blue"
            << true;
        // Lanes are handed out in sorted order, but filing keeps the order of the answer: long
        // gets lane 0 with its three-day span against one day, yet the days still read
        // "short+long".
        QTest::addRow("equal start: the longer span takes the lower lane")
            << envelope({wireEvent(5, "short", d1, d2), wireEvent(6, "long", d1, d4)})
            << "03-01:short+long 03-02:short+long 03-03:long 03-04:long" << "short=1 long=0"
            << "short=5 long=6"
            << "short=blue long=blue" << true;
        // Keys are compared as text, and '1' comes before '9'. Ten therefore gets lane 0 although
        // its number is larger and it arrived second.
        QTest::addRow("equal span: key \"10\" sorts before \"9\"")
            << envelope({wireEvent(9, "nine", d1, d1), wireEvent(10, "ten", d1, d1)}) << "03-01:nine+ten"
            << "nine=1 ten=0" << "nine=9 ten=10" << "nine=blue ten=blue" << true;
        // The text "17" is accepted as a whole number and becomes the id. 17.5 is not whole, so
        // that event is kept without an id and under a local key, as is the event with no usable
        // id.
        QTest::addRow("id as text, as a fraction, absent")
            << envelope({wireEvent("17", "text", d1, d1), wireEvent(17.5, "half", d2, d2),
                         wireEvent({}, "none", d3, d3)})
            << "03-01:text 03-02:half 03-03:none" << "text=0 half=0 none=0" << "text=17 half=~ none=~"
            << "text=blue half=blue none=blue" << true;
        // The third object has neither color nor description, and it must still be read rather
        // than rejected.
        QTest::addRow("unknown and missing colours read blue")
            << envelope({wireEvent(1, "pink", d1, d1, "pink"), wireEvent(2, "navy", d2, d2, "navy"),
                         QJsonObject{{"id", 3}, {"title", "plain"}, {"start_date", d3}, {"end_date", d3}}})
            << "03-01:pink 03-02:navy 03-03:plain" << "pink=0 navy=0 plain=0" << "pink=1 navy=2 plain=3"
            << "pink=blue navy=navy plain=blue" << true;
        // 20:00 UTC on 5 March is 05:00 on 6 March in Seoul, so the event belongs to the 6th.
        // 09:00+09:00 is already Seoul time and stays on the 5th.
        QTest::addRow("zones convert to local time, none means local")
            << envelope({wireEvent(20, "seoul", "2026-03-05T09:00:00+09:00", "2026-03-05T09:00:00+09:00"),
                         wireEvent(21, "utc", "2026-03-05T20:00:00Z", "2026-03-05T20:00:00.000Z"),
                         wireEvent(22, "local", "2026-03-07T00:00:00", "2026-03-07T00:00:00")})
            << "03-05:seoul 03-06:utc 03-07:local" << "seoul=0 utc=0 local=0" << "seoul=20 utc=21 local=22"
            << "seoul=blue utc=blue local=blue" << true;
        // The old event is gone too, so the calendar is emptied before the new items are read.
        // Reading stops at the bad item: d and e are never filed although they are valid, lanes
        // are not assigned, and changed is not emitted.
        QTest::addRow("an unparsable third date keeps the first two, unlaned and untold")
            << envelope({wireEvent(1, "a", d1, d1), wireEvent(2, "b", d2, d2),
                         wireEvent(3, "bad", "03/03/2026", d3), wireEvent(4, "d", d4, d4),
                         wireEvent(5, "e", d4, d4)})
            << "03-01:a 03-02:b" << "a=- b=-" << "a=1 b=2" << "a=blue b=blue" << false;
        // The data in a refused answer is ignored even though it is well formed. Unlike the bad
        // date above, this leaves the earlier event, its lane and its key in place.
        QTest::addRow("result false changes nothing")
            << QJsonObject{{"result", false}, {"data", QJsonArray{wireEvent(1, "a", d1, d1)}}} << "03-10:old"
            << "old=0" << "old=99" << "old=blue" << false;
    }

    // Loads twice. The first load puts a known event in the calendar, so the second shows whether
    // an answer replaces, clears or keeps what was there.
    void calendarFiling() {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, filed);
        QFETCH(QString, lanes);
        QFETCH(QString, keys);
        QFETCH(QString, colors);
        QFETCH(bool, notified);
        auth_session::signIn(backend, tokenWithPayload(R"({"username":"seller1"})"));
        HomeLogic home;
        backend->on("GET", "/service/calendar",
                    Response::json(
                        200, envelope({wireEvent(99, "old", "2026-03-10T00:00:00", "2026-03-10T00:00:00")})));
        awaitTask(home.loadCalendarDatas());
        QCOMPARE(filedText(home), QStringLiteral("03-10:old"));

        backend->on("GET", "/service/calendar", Response::json(200, answer));
        // Created after the first load, so that load's own signal is not counted.
        QSignalSpy changed(&home, &HomeLogic::changed);
        awaitTask(home.loadCalendarDatas());
        QCOMPARE(filedText(home), filed);
        QStringList laneList, keyList, colorList, seenKeys;
        for (const EventPtr& e : home.allEvents()) {
            // The contains() check keeps "no lane" apart from lane 0, since value() alone would
            // return 0 for both.
            laneList << e->title + "=" +
                            (home.eventLanes().contains(e->key)
                                 ? QString::number(home.eventLanes().value(e->key))
                                 : "-");
            keyList << e->title + "=" + (isNumber(e->key) ? e->key : "~");
            colorList << e->title + "=" + event_color::key(e->color);
            // Lanes are looked up by key, so two events with the same key would share one lane
            // entry.
            QVERIFY2(!seenKeys.contains(e->key), "keys are unique");
            seenKeys << e->key;
            // An id and a numeric key go together: a server id gives both, and a local key means
            // there is no id.
            QCOMPARE(e->id.has_value(), isNumber(e->key));
            // One object, filed under each of its days.
            for (const QList<EventPtr>& day : home.events())
                for (const EventPtr& f : day)
                    if (f->key == e->key)
                        QCOMPARE(f.get(), e.get());
        }
        QCOMPARE(laneList.join(' '), lanes);
        QCOMPARE(keyList.join(' '), keys);
        QCOMPARE(colorList.join(' '), colors);
        QCOMPARE(changed.count(), notified ? 1 : 0);
    }

    // Lanes are first-fit by calendar days: each event in the lowest lane where it shares no day with any
    // event already there. Checked against that rule itself on crowded random months, events that end
    // the day before they start included.
    void lanesAreFirstFitByDays_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("days");
        // A fixed seed produces the same events on every run, so a failing row can be repeated.
        QTest::addColumn<quint32>("seed");
        QTest::addRow("40 in a week") << 40 << 7 << 1u;
        QTest::addRow("300 in a month") << 300 << 30 << 2u;
        QTest::addRow("600 in three days") << 600 << 3 << 3u;
        QTest::addRow("1,000 in a quarter") << 1000 << 90 << 4u;
    }

    // Files the events directly, without a backend, then works out the lanes a second time by the
    // plain rule and compares them event by event. The plain version checks an event against
    // everything in a lane, which is slow but easy to verify by eye.
    void lanesAreFirstFitByDays() {
        QFETCH(int, count);
        QFETCH(int, days);
        QFETCH(quint32, seed);
        QRandomGenerator rnd(seed);
        const QDateTime origin(QDate(2026, 3, 1), QTime(0, 0));
        QJsonArray items;
        for (int i = 0; i < count; ++i) {
            // Starts fall on whole hours: for 7 days the offset is 0 to 167 hours after midnight
            // on 1 March.
            const QDateTime start = origin.addSecs(qint64(rnd.bounded(days * 24)) * 3600);
            // Of the ten values, 0 and 1 give an end 1 to 23 hours before the start, 2 to 5 a
            // length of 0 to 11 hours, and 6 to 9 a length of 0 to 119 hours. The upper bound of
            // bounded() is exclusive.
            const int kind = rnd.bounded(10);
            // Mostly a day or a few; now and then one that ends up to 23 hours before it starts.
            const QDateTime end = kind < 2
                                      ? start.addSecs(-3600 * rnd.bounded(1, 24))
                                      : start.addSecs(qint64(rnd.bounded(kind < 6 ? 12 : 24 * 5)) * 3600);
            // Ids start at 1 and are unique, so the keys are too. The times are written without a
            // zone and come back as the same local times.
            items << wireEvent(i + 1, QString::number(i + 1), start.toString(Qt::ISODate),
                               end.toString(Qt::ISODate));
        }
        HomeLogic home;
        home.fileEvents(items);

        QList<EventPtr> sorted = home.allEvents();
        // Whole days, with the remainder cut off towards zero. A 23-hour event and one that ends
        // 23 hours early both have span 0, so their order falls to the key.
        auto span = [](const EventPtr& e) { return e->start.secsTo(e->end) / (24 * 3600); };
        // The order decides the lanes, because first-fit gives different results for different
        // orders: earlier start first, then longer span, then key as text. Keys are unique, so no
        // two events tie and the order of allEvents() does not matter.
        std::stable_sort(sorted.begin(), sorted.end(), [&](const EventPtr& a, const EventPtr& b) {
            if (a->start != b->start)
                return a->start < b->start;
            if (span(a) != span(b))
                return span(a) > span(b);
            return a->key < b->key;
        });
        QList<QList<EventPtr>> lanes;
        int reversed = 0;
        for (const EventPtr& e : sorted) {
            // Only dates count, not times. An event that ends at 00:00 on the 4th still occupies
            // the 4th.
            const QDate first = e->start.date(), last = e->end.date();
            // Counts events whose end falls on an earlier date. Ending early is not enough: 20:00
            // minus 3 hours stays on the same day, while 02:00 minus 3 hours does not.
            reversed += last < first;
            qsizetype lane = 0;
            for (; lane < lanes.size(); ++lane)
                if (std::all_of(lanes[lane].cbegin(), lanes[lane].cend(), [&](const EventPtr& f) {
                        // With the end before the start this test still gives a definite answer.
                        // An event from the 5th back to the 4th does not clash with one confined
                        // to the 5th, because 4 < 5, but it does clash with one from the 4th to
                        // the 5th, because neither comparison holds.
                        return first > f->end.date() || last < f->start.date();
                    }))
                    break;
            // The loop ran off the end, so every existing lane has a clash and a new one is
            // opened. The append must come before lanes[lane] is used below.
            if (lane == lanes.size())
                lanes.append(QList<EventPtr>());
            lanes[lane].append(e);
            // The default of -1 makes a missing lane fail, where 0 could pass for a real one.
            QCOMPARE(home.eventLanes().value(e->key, -1), int(lane));
        }
        // Equal sizes rule out extra lane entries under keys that belong to no event.
        QCOMPARE(home.eventLanes().size(), sorted.size());
        // Makes sure the random data really contained events that end on an earlier date;
        // otherwise that case would pass without being tested.
        QVERIFY(reversed > 0);
    }

    // Writes an event without an id, then with one, and reads the second form back.
    void eventWireForm() {
        Event e;
        e.key = Event::newLocalKey();
        e.title = "촬영";
        e.description = "스튜디오";
        e.start = QDateTime(QDate(2026, 3, 1), QTime(0, 0));
        e.end = QDateTime(QDate(2026, 3, 2), QTime(0, 0));
        e.color = EventColor::purple;
        const QJsonObject wire = e.toJson();
        QCOMPARE(wire.keys().size(), 6);
        // A missing key would read as undefined, not null, so this also proves that a new event
        // sends its id as an explicit null.
        QVERIFY(wire.value("id").isNull());
        // Seoul is nine hours ahead of UTC, so local midnight on 1 March is sent as 15:00 on 28
        // February.
        QCOMPARE(wire.value("start_date").toString(), QStringLiteral("2026-02-28T15:00:00.000Z"));
        QCOMPARE(wire.value("end_date").toString(), QStringLiteral("2026-03-01T15:00:00.000Z"));
        QCOMPARE(wire.value("color").toString(), QStringLiteral("purple"));
        e.id = 42;
        QCOMPARE(e.toJson().value("id").toInteger(), 42);
        // Read back, the same moments in local time.
        const Event back = Event::fromJson(e.toJson());
        QCOMPARE(back.start, e.start);
        // Equality of QDateTime compares moments, so a UTC value would pass the line above. Filing
        // works on local dates, hence this separate check.
        QCOMPARE(back.start.timeSpec(), Qt::LocalTime);
        // The local key does not survive the round trip: once there is an id, the key is its text.
        QCOMPARE(back.key, QStringLiteral("42"));
        QCOMPARE(event_color::fromString("navy"), EventColor::navy);
        // Colour names are case-sensitive, and one that does not match falls back to blue instead
        // of failing.
        QCOMPARE(event_color::fromString("Navy"), EventColor::blue);
    }

    void calendarWrites_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<Response>("answer");
        QTest::addColumn<bool>("screenGone");
        // The text expected in the error bar. Empty means that no feedback may appear at all.
        QTest::addColumn<QString>("bar");
        QTest::addColumn<bool>("rereads");
        Response hang;
        // No answer arrives, so the write has to give up by itself and report the ordinary failure
        // text.
        hang.hang = true;
        const Response ok =
            Response::json(200, QJsonObject{{"result", true}, {"data", QJsonObject{{"id", 7}}}});
        QTest::addRow("save succeeds and re-reads") << "save" << ok << false << "" << true;
        QTest::addRow("delete succeeds and re-reads")
            << "delete" << Response::json(200, QJsonObject{{"result", true}}) << false << "" << true;
        // Status 200 is not enough for success: result must be true as well. Without a message in
        // the answer, the text belonging to the operation is shown.
        QTest::addRow("save refused with result false")
            << "save" << Response::json(200, QJsonObject{{"result", false}}) << false
            << "일정 저장에 실패했습니다." << false;
        // A message from the service takes precedence over the general failure text and is shown
        // unchanged.
        QTest::addRow("save refused with a message")
            << "save"
            << Response::json(400, QJsonObject{{"message", "종료일은 시작일보다 빠를 수 없습니다."}}) << false
            << "종료일은 시작일보다 빠를 수 없습니다." << false;
        QTest::addRow("delete refused with result false")
            << "delete"
            << Response::json(200, QJsonObject{{"result", false}, {"message", "일정을 찾을 수 없습니다."}})
            << false << "일정을 찾을 수 없습니다." << false;
        // Deleted elsewhere: the red bar says so and the calendar drops the event at once.
        for (const char* op : {"save", "delete"})
            QTest::addRow("%s of an event deleted elsewhere", op)
                << op << Response::json(404, QJsonObject{{"message", "일정을 찾을 수 없습니다."}}) << false
                << "일정을 찾을 수 없습니다." << true;
        QTest::addRow("delete fails with 500") << "delete" << Response::json(500, QJsonObject{}) << false
                                               << "일정 삭제에 실패했습니다." << false;
        QTest::addRow("save times out") << "save" << hang << false << "일정 저장에 실패했습니다." << false;
        QTest::addRow("a refusal after the screen went shows nothing")
            << "save" << Response::json(400, QJsonObject{{"message", "거절"}}, 200) << true << "" << false;
    }

    // Starts a save or a delete and checks the request, the feedback and whether the calendar was
    // read again. The calendar route first answers "old" and then "new", so the filed title alone
    // tells whether a second read took place.
    void calendarWrites() {
        QFETCH(QString, operation);
        QFETCH(Response, answer);
        QFETCH(bool, screenGone);
        QFETCH(QString, bar);
        QFETCH(bool, rereads);
        auth_session::signIn(backend, tokenWithPayload(R"({"username":"seller1"})"));
        domain_test::RecordedFeedback window;
        // QPointer becomes null when the object is destroyed elsewhere, so the delete at the end
        // does nothing if the screen was already removed in the middle of the write.
        QPointer<QObject> screen = new QObject();
        HomeLogic home;
        backend->on("GET", "/service/calendar",
                    Response::json(
                        200, envelope({wireEvent(7, "old", "2026-03-10T00:00:00", "2026-03-10T00:00:00")})));
        awaitTask(home.loadCalendarDatas());
        // Kept to compare object identity later: a calendar read again with equal content would
        // still hold different objects.
        const EventPtr before = home.allEvents().value(0);
        backend->on("POST", operation == "save" ? "/service/calendar/upsert" : "/service/calendar/delete",
                    answer);
        backend->on("GET", "/service/calendar",
                    Response::json(
                        200, envelope({wireEvent(8, "new", "2026-03-11T00:00:00", "2026-03-11T00:00:00")})));
        // Drops the request of the first load, so request 0 below is the write and a calendar read
        // counted later is a new one.
        backend->clearRequests();

        Event e;
        e.key = Event::newLocalKey();
        e.title = "새 일정";
        e.start = e.end = QDateTime(QDate(2026, 3, 1), QTime(0, 0));
        auto task =
            operation == "save" ? home.saveCalendarEvent(screen, e) : home.deleteCalendarEvent(screen, 7);
        // Checked before the task is awaited: the call itself already marks the window as busy.
        QVERIFY(window.busy());
        // Removes the screen while the write is still waiting for its answer. The task must then
        // finish without reporting to it.
        if (screenGone)
            delete screen.data();
        awaitTask(std::move(task));

        const QJsonObject sent = backend->requests().value(0).json().toObject();
        if (operation == "save") {
            QCOMPARE(sent.keys().size(), 6);
            QVERIFY(sent.value("id").isNull());
            QCOMPARE(sent.value("start_date").toString(), QStringLiteral("2026-02-28T15:00:00.000Z"));
        } else {
            // A delete sends the id and nothing else.
            QCOMPARE(sent, (QJsonObject{{"id", 7}}));
        }
        QCOMPARE(backend->requestsTo("/service/calendar").size(), rereads ? 1 : 0);
        // Polled, because the busy mark may clear slightly after the task has finished.
        QTRY_VERIFY(!window.busy());
        if (bar.isEmpty()) {
            QVERIFY(window.shown().isEmpty());
        } else {
            // Must come first: last() on an empty list is invalid.
            QVERIFY(!window.shown().isEmpty());
            QCOMPARE(window.shown().last().first, UserFeedback::Kind::error);
            QCOMPARE(window.text(), bar);
        }
        if (rereads) {
            QCOMPARE(filedText(home), QStringLiteral("03-11:new"));
        } else {
            // After a failure without a second read, the calendar must hold the very same object,
            // not an equal copy.
            QCOMPARE(home.allEvents().value(0).get(), before.get());
            QCOMPARE(filedText(home), QStringLiteral("03-10:old"));
        }
        delete screen.data();
    }

    void todoLoad_data() {
        QTest::addColumn<Response>("answer");
        QTest::addColumn<QString>("productMemo");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("notified");
        // Memos are held by category, so three entries leave two cards. A null memo is accepted
        // and reads as empty text.
        QTest::addRow("a later memo of the same category wins")
            << Response::json(200, envelope({QJsonObject{{"category", "PRODUCT"}, {"memo", "first"}},
                                             QJsonObject{{"category", "PRODUCT"},
                                                         {"memo", "second"},
                                                         {"updated_at", "2026-03-02T01:30:00Z"}},
                                             QJsonObject{{"category", "BLOG"}, {"memo", QJsonValue::Null}}}))
            << "second" << 2 << true;
        // Differs from the calendar, where a refused answer keeps the old events: here the cards
        // are emptied and changed is emitted.
        QTest::addRow("result false empties every card")
            << Response::json(200, QJsonObject{{"result", false}}) << "" << 0 << true;
        QTest::addRow("a failed read empties them without telling")
            << Response::json(500, QJsonObject{{"message", "boom"}}) << "" << 0 << false;
        QTest::addRow("an answer of another shape likewise")
            << Response::json(200, QJsonObject{{"result", true}, {"data", "nope"}}) << "" << 0 << false;
        // One entry without its category spoils the whole answer, just as a wrong type for data
        // does.
        QTest::addRow("a memo without category likewise")
            << Response::json(200, envelope({QJsonObject{{"memo", "x"}}})) << "" << 0 << false;
    }

    // Fills a FILM card through the plain route, then loads again with true, which goes to the
    // reload route. The old card must be gone in every row, whether the second load succeeds or
    // fails.
    void todoLoad() {
        QFETCH(Response, answer);
        QFETCH(QString, productMemo);
        QFETCH(int, count);
        QFETCH(bool, notified);
        auth_session::signIn(backend, tokenWithPayload(R"({"username":"seller1"})"));
        HomeLogic home;
        backend->on("GET", "/service/todo",
                    Response::json(200, envelope({QJsonObject{{"category", "FILM"}, {"memo", "old"}}})));
        awaitTask(home.loadTodoDatas());
        QCOMPARE(home.todos().value("FILM").memo, QStringLiteral("old"));
        backend->on("GET", "/service/todo/reload", answer);
        QSignalSpy changed(&home, &HomeLogic::changed);
        awaitTask(home.loadTodoDatas(true));
        QCOMPARE(backend->requestsTo("/service/todo/reload").size(), 1);
        QCOMPARE(home.todos().size(), count);
        // For a missing category value() returns a default memo with empty text, which is what the
        // rows with a count of 0 expect.
        QCOMPARE(home.todos().value("PRODUCT").memo, productMemo);
        QCOMPARE(changed.count(), notified ? 1 : 0);
        if (count) {
            QCOMPARE(home.todos().value("PRODUCT").updatedAt, QStringLiteral("2026-03-02T01:30:00Z"));
            // An entry without updated_at leaves the stamp null instead of inventing a time.
            QVERIFY(home.todos().value("BLOG").updatedAt.isNull());
            QCOMPARE(home.todos().value("BLOG").memo, QString());
        }
    }

    void todoSave_data() {
        QTest::addColumn<Response>("answer");
        QTest::addColumn<bool>("screenGone");
        QTest::addColumn<QString>("bar");
        QTest::addColumn<QString>("memo");
        Response hang;
        hang.hang = true;
        // The service returns a text that differs from the typed one, so the check on the memo
        // shows which of the two was kept.
        QTest::addRow("saved: the answer's list replaces the memos")
            << Response::json(
                   200, envelope({QJsonObject{
                            {"category", "BLOG"}, {"memo", "서버"}, {"updated_at", "2026-03-02T01:30:00Z"}}}))
            << false << "" << "서버";
        // A refusal does not roll the card back, so the user's text is not lost.
        QTest::addRow("refused: the typed memo stays, with a red bar")
            << Response::json(200, QJsonObject{{"result", false}}) << false << "메모 저장에 실패했습니다."
            << "새 메모";
        QTest::addRow("refused with a message")
            << Response::json(400, QJsonObject{{"message", "종료된 계정입니다."}}) << false
            << "종료된 계정입니다."
            << "새 메모";
        // The service's refusal names its field; the user reads the limit in words.
        QTest::addRow("refused as too long")
            << Response::json(400, QJsonObject{{"message", "'memo' 값이 너무 깁니다."}}) << false
            << "메모는 10,000자까지 저장할 수 있습니다." << "새 메모";
        QTest::addRow("server error")
            << Response::json(500, QJsonObject{}) << false << "메모 저장에 실패했습니다."
            << "새 메모";
        QTest::addRow("screen gone: no bar")
            << Response::json(500, QJsonObject{}, 200) << true << "" << "새 메모";
    }

    // Checks the save in two stages: the card changes as soon as saveTodo is called, and the
    // answer then either replaces its text or leaves it alone.
    void todoSave() {
        QFETCH(Response, answer);
        QFETCH(bool, screenGone);
        QFETCH(QString, bar);
        QFETCH(QString, memo);
        auth_session::signIn(backend, tokenWithPayload(R"({"username":"seller1"})"));
        domain_test::RecordedFeedback window;
        QPointer<QObject> screen = new QObject();
        HomeLogic home;
        backend->on("POST", "/service/todo/update", answer);
        QSignalSpy changed(&home, &HomeLogic::changed);
        // One second of slack below the earliest possible stamp.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        auto task = home.saveTodo(screen, "BLOG", "새 메모");
        // At once: the new text and a stamp of now.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(home.todos().value("BLOG").memo, QStringLiteral("새 메모"));
        const QDateTime stamp =
            QDateTime::fromString(home.todos().value("BLOG").updatedAt, Qt::ISODateWithMs);
        // An unparsable stamp would give an invalid date, which fails this range, so the format is
        // tested along with the time.
        QVERIFY(stamp >= before && stamp <= QDateTime::currentDateTimeUtc());
        QVERIFY(home.todos().value("BLOG").updatedAt.endsWith('Z'));
        QVERIFY(window.busy());
        if (screenGone)
            delete screen.data();
        awaitTask(std::move(task));
        // The local stamp is not part of the request; only the category and the text are sent.
        QCOMPARE(backend->requestsTo("/service/todo/update").value(0).json().toObject(),
                 (QJsonObject{{"category", "BLOG"}, {"memo", "새 메모"}}));
        QCOMPARE(home.todos().value("BLOG").memo, memo);
        QTRY_VERIFY(!window.busy());
        QCOMPARE(!window.shown().isEmpty(), !bar.isEmpty());
        if (!bar.isEmpty())
            QCOMPARE(window.text(), bar);
        delete screen.data();
    }

    // Over the limit the memo is not sent; the typed text stays on its card for shortening.
    void todoOverTheLimitIsNotSent() {
        auth_session::signIn(backend, tokenWithPayload(R"({"username":"seller1"})"));
        domain_test::RecordedFeedback window;
        QObject screen;
        HomeLogic home;
        backend->on("POST", "/service/todo/update", Response::json(200, envelope({})));
        // Exactly 10,000 characters, so adding one more below makes the shortest text over the
        // limit.
        const QString limit(10000, QChar(u'가'));
        // Characters, not UTF-16 units: 10,000 emoji fit.
        awaitTask(home.saveTodo(&screen, "BLOG",
                                QString(5000, QChar(u'x')) + QString::fromUtf8("😀").repeated(5000)));
        // 5,000 letters and 5,000 emoji are 10,000 characters but 15,000 UTF-16 units, so a check
        // on QString::size() would have refused this text.
        QCOMPARE(backend->requestsTo("/service/todo/update").size(), 1);
        awaitTask(home.saveTodo(&screen, "BLOG", limit + "!"));
        // Still the one request from the first save: the text of 10,001 characters never reached
        // the backend.
        QCOMPARE(backend->requestsTo("/service/todo/update").size(), 1);
        QCOMPARE(home.todos().value("BLOG").memo, limit + "!");
        QVERIFY(!window.shown().isEmpty());
        // The same words as when the service itself refuses a memo as too long, so the user cannot
        // tell where the limit was applied.
        QCOMPARE(window.text(), QStringLiteral("메모는 10,000자까지 저장할 수 있습니다."));
        QVERIFY(!window.busy());
    }

    void figures_data() {
        // The current day is passed in, so the results do not depend on the clock.
        QTest::addColumn<QDate>("today");
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("scheduled");
        QTest::addColumn<QString>("completed");
        QTest::addColumn<bool>("counts");
        const QDate d14(2026, 3, 14);
        QTest::addRow("dotted date ahead") << d14 << 100000.0 << "2026.03.20" << "" << true;
        // The day itself still counts; the payout drops out on the following day.
        QTest::addRow("dotted date on its day")
            << QDate(2026, 3, 20) << 100000.0 << "2026.03.20" << "" << true;
        QTest::addRow("dotted date past") << QDate(2026, 3, 21) << 100000.0 << "2026.03.20" << "" << false;
        QTest::addRow("negative amount never") << d14 << -5000.0 << "2026.03.20" << "" << false;
        QTest::addRow("zero amount never") << d14 << 0.0 << "2026.03.20" << "" << false;
        // Spaces alone count as no schedule, so the completion date is used, and here it falls on
        // today.
        QTest::addRow("blank schedule falls back to completion")
            << d14 << 10.0 << "   " << "2026-03-14T00:00:00Z" << true;
        // Trimmed to "03", the schedule is too short to hold a date and is treated like a blank
        // one.
        QTest::addRow("two characters fall back") << d14 << 10.0 << " 03 " << "2026-03-15" << true;
        QTest::addRow("slashes and a time") << d14 << 10.0 << "2026/03/20 10:00" << "" << true;
        QTest::addRow("digits run together") << d14 << 10.0 << "20260320" << "" << true;
        // It has the form of a date but is not in the calendar, so it does not count, and it is
        // not moved on to 2 March.
        QTest::addRow("impossible date") << d14 << 10.0 << "2026-02-30" << "" << false;
        QTest::addRow("no date at all") << d14 << 10.0 << "" << "" << false;
        QTest::addRow("no date pattern") << d14 << 10.0 << "다음 주" << "" << false;
        QTest::addRow("a date inside text") << d14 << 10.0 << "지급 예정 2026-03-20 (월)" << "" << true;
        // 20261301 fits the pattern with month 13 and is invalid. The search ends there, so the
        // valid date behind it is not tried.
        QTest::addRow("the first date found decides") << d14 << 10.0 << "20261301 2026-03-20" << "" << false;
        QTest::addRow("mixed separators") << d14 << 10.0 << "2026/03.20" << "" << true;
        QTest::addRow("a separator doubled is no date") << d14 << 10.0 << "2026--03-20" << "" << false;
    }

    // Checks the rule for a single payout, then the sum that applies it to a list.
    void figures() {
        QFETCH(QDate, today);
        QFETCH(double, amount);
        QFETCH(QString, scheduled);
        QFETCH(QString, completed);
        QFETCH(bool, counts);
        QCOMPARE(dashboard_figures::isUpcomingPayout(amount, scheduled, completed, today), counts);
        // A type local to this function can be passed on because upcomingPayouts is a template; it
        // finds the fields by these names.
        struct Payout {
            double settlementAmount;
            QString scheduledDate, completedDate;
        };
        // The second payout counts in every row, so a first one that does not count must be
        // skipped without ending the sum.
        const QList<Payout> payouts{{amount, scheduled, completed}, {7.9, "2099-01-01", ""}};
        // For the first row this is 100000 + 7.9 = 100007.9: the sum keeps its fraction. QCOMPARE
        // allows doubles a tiny relative difference.
        QCOMPARE(dashboard_figures::upcomingPayouts(payouts, today), (counts ? amount : 0) + 7.9);
    }

    void salesAndFormat() {
        struct Sale {
            QString date;
            double totalAmount;
        };
        const QDate today(2026, 3, 14);
        // Counted are 1000.5 + 2000 from naver and 234 from zigzag, 3234.5 in all. "2026-3-14" and
        // the date with a time are left out: matching is stricter here than for payouts, where a
        // time after the date is accepted.
        const QMap<QString, QList<Sale>> sales{
            {"naver", {{"2026-03-14", 1000.5}, {"20260314", 2000}, {"2026-03-13", 400}}},
            {"zigzag", {{"2026-3-14", 800}, {"2026-03-14T00:00:00", 900}, {"2026-03-14", 234}}},
        };
        QCOMPARE(dashboard_figures::todaySales(sales, today), 3234.5);
        // The fraction is dropped at display time, not while adding up.
        QCOMPARE(dashboard_figures::format(dashboard_figures::todaySales(sales, today), "원"),
                 QStringLiteral("3,234원"));
        struct Stock {
            int quantity;
        };
        QCOMPARE(dashboard_figures::wholesaleQuantity(QList<Stock>{{3}, {4}}), 7.0);
        QCOMPARE(dashboard_figures::format(0, "건"), QStringLiteral("0건"));
        QCOMPARE(dashboard_figures::format(1234, "건"), QStringLiteral("1,234건"));
        QCOMPARE(dashboard_figures::format(1234567.99, "원"), QStringLiteral("1,234,567원"));
        // Cut, not rounded: rounding would give 1,000.
        QCOMPARE(dashboard_figures::format(999.999, "원"), QStringLiteral("999원"));
        // Cutting -0.5 leaves zero, which must be shown without a minus sign.
        QCOMPARE(dashboard_figures::format(-0.5, "원"), QStringLiteral("0원"));
        QCOMPARE(dashboard_figures::format(-1234.5, "원"), QStringLiteral("-1,234원"));
        // Not-a-number shows as zero instead of reaching the screen as text.
        QCOMPARE(dashboard_figures::format(qQNaN(), "원"), QStringLiteral("0원"));
    }

    void userName_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("name");
        QTest::addRow("claim present") << tokenWithPayload(R"({"username":"김셀러"})") << "김셀러";
        QTest::addRow("claim missing") << tokenWithPayload(R"({"sub":1})") << "사용자";
        QTest::addRow("claim null") << tokenWithPayload(R"({"username":null})") << "사용자";
        QTest::addRow("claim not text") << tokenWithPayload(R"({"username":42})") << "사용자";
        // An empty string is still text, so it is taken as the name. The fallback is for a claim
        // that is missing or of another type, and for a token that cannot be read.
        QTest::addRow("empty claim stays empty") << tokenWithPayload(R"({"username":""})") << "";
        QTest::addRow("undecodable payload") << "abc.%%%.def" << "사용자";
        QTest::addRow("not a token") << "plainvalue" << "사용자";
    }

    // The name comes from the token, so sign-in has to happen before userData() is called.
    void userName() {
        QFETCH(QString, token);
        QFETCH(QString, name);
        auth_session::signIn(backend, token);
        HomeLogic home;
        home.userData();
        QCOMPARE(home.userName(), name);
    }

    // No sign-in takes place, so userData() finds no token and the name stays at its initial
    // value.
    void userNameUnchangedWithoutToken() {
        HomeLogic home;
        home.userData();
        QCOMPARE(home.userName(), QStringLiteral("사용자"));
    }
    void holidays_data() {
        QTest::addColumn<int>("year");
        // The number of dates, not of names: 5 May 2025 carries two names and counts once.
        QTest::addColumn<int>("days");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QStringList>("names");
        QTest::addRow("2026 has Buddha's birthday on 05-24")
            << 2026 << 22 << QDate(2026, 5, 24) << QStringList{"부처님 오신 날"};
        QTest::addRow("2026 has the local election")
            << 2026 << 22 << QDate(2026, 6, 3) << QStringList{"전국동시지방선거"};
        QTest::addRow("2026-05-22 is no holiday") << 2026 << 22 << QDate(2026, 5, 22) << QStringList{};
        // A substitute day carries its holiday's shown name.
        QTest::addRow("a substitute day")
            << 2026 << 22 << QDate(2026, 3, 2) << QStringList{"대체공휴일(삼일절)"};
        QTest::addRow("christmas's substitute day")
            << 2027 << 24 << QDate(2027, 12, 27) << QStringList{"대체공휴일(크리스마스)"};
        QTest::addRow("a substitute day of an unrenamed holiday")
            << 2026 << 22 << QDate(2026, 8, 17) << QStringList{"대체공휴일(광복절)"};
        QTest::addRow("1 March by its usual name")
            << 2026 << 22 << QDate(2026, 3, 1) << QStringList{"삼일절"};
        QTest::addRow("lunar new year's eve") << 2026 << 22 << QDate(2026, 2, 16) << QStringList{"설날 연휴"};
        QTest::addRow("chuseok's day after") << 2026 << 22 << QDate(2026, 9, 26) << QStringList{"추석 연휴"};
        QTest::addRow("christmas") << 2026 << 22 << QDate(2026, 12, 25) << QStringList{"크리스마스"};
        QTest::addRow("2027 starts red") << 2027 << 24 << QDate(2027, 1, 1) << QStringList{"신정"};
        QTest::addRow("two names on one day, in file order")
            << 2025 << 19 << QDate(2025, 5, 5) << QStringList{"어린이날", "부처님 오신 날"};
        // A year without entries is a valid result: it still counts as loaded and still emits
        // changed once.
        QTest::addRow("2017 has none") << 2017 << 0 << QDate(2017, 1, 1) << QStringList{};
        QTest::addRow("2028 has none") << 2028 << 0 << QDate(2028, 1, 1) << QStringList{};
    }

    // Loads a year, repeats the call, then asks for the next year with false. Only the first call
    // may change anything.
    void holidays() {
        QFETCH(int, year);
        QFETCH(int, days);
        QFETCH(QDate, day);
        QFETCH(QStringList, names);
        HomeLogic home;
        QSignalSpy changed(&home, &HomeLogic::changed);
        awaitTask(home.getHolidaysFromApi(true, year));
        QVERIFY(home.loadedHolidayYears().contains(year));
        // The model starts without holidays, so the size is that of the requested year alone.
        QCOMPARE(home.holidays().size(), days);
        // A day that is no holiday yields an empty list, which is how the rows without names pass.
        QCOMPARE(home.holidays().value(day), names);
        QCOMPARE(changed.count(), 1);
        // A loaded year is not added again.
        awaitTask(home.getHolidaysFromApi(true, year));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(home.holidays().size(), days);
        awaitTask(home.getHolidaysFromApi(false, year + 1));
        // With false as its first argument the call emits nothing, even for a year that has not
        // been loaded yet.
        QCOMPARE(changed.count(), 1);
    }
};

// Every local time in this suite is Korean time.
ZORV_SEOUL_TEST_MAIN(TstHomeLogic)
#include "tst_home_logic.moc"
