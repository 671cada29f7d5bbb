/*
 * Converts calendar events between JSON and their in-memory form, and maps colours to text keys
 * and screen values. Dates are held in local time and written in UTC, so fromJson and toJson go
 * through parseMoment and formatMoment. Reading is lenient about ids, texts and colours, but a bad
 * date throws JsonError. The key stays inside the program: toJson leaves it out.
 */
#include "calendar_event.h"

#include "core/model/json_error.h"

#include <QJsonValue>
#include <QSet>

#include <atomic>
#include <cmath>

namespace event_color {

EventColor fromString(const QString& key) {
    // The qualified call is needed because the parameter key hides the function. Matching is
    // case-sensitive, so "RED" falls through to blue.
    for (EventColor c : all)
        if (event_color::key(c) == key)
            return c;
    return EventColor::blue;
}

QString key(EventColor color) {
    switch (color) {
    case EventColor::blue:
        return QStringLiteral("blue");
    case EventColor::green:
        return QStringLiteral("green");
    case EventColor::red:
        return QStringLiteral("red");
    case EventColor::orange:
        return QStringLiteral("orange");
    case EventColor::purple:
        return QStringLiteral("purple");
    case EventColor::navy:
        return QStringLiteral("navy");
    }
    return QStringLiteral("blue");
}

QColor display(EventColor color) {
    switch (color) {
    case EventColor::blue:
        return QColor::fromRgb(0x21, 0x96, 0xF3);
    case EventColor::green:
        return QColor::fromRgb(0x4C, 0xAF, 0x50);
    case EventColor::red:
        return QColor::fromRgb(0xF4, 0x43, 0x36);
    case EventColor::orange:
        return QColor::fromRgb(0xFF, 0x98, 0x00);
    case EventColor::purple:
        return QColor::fromRgb(0x9C, 0x27, 0xB0);
    case EventColor::navy:
        return QColor::fromRgb(0x1A, 0x23, 0x7E);
    }
    return QColor::fromRgb(0x21, 0x96, 0xF3);
}

} // namespace event_color

namespace {
std::optional<qint64> readId(const QJsonValue& value) {
    double number = 0;
    if (value.isDouble()) {
        number = value.toDouble();
    } else if (value.isString()) {
        bool ok = false;
        // Parsed as an integer rather than through a double, so ids above 2^53 keep every digit.
        const qlonglong parsed = value.toString().trimmed().toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        return parsed;
    } else {
        return std::nullopt;
    }
    // Doubles beyond 2^53 are not exact whole numbers any more.
    if (!std::isfinite(number) || number != std::trunc(number) || std::fabs(number) > 9007199254740992.0)
        return std::nullopt;
    return static_cast<qint64>(number);
}

QString textOr(const QJsonValue& value) {
    return value.isString() ? value.toString() : QString();
}
} // namespace

QDateTime Event::parseMoment(const QString& text) {
    QDateTime moment = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!moment.isValid())
        throw JsonError("invalid date: " + text.toStdString());
    // For example, 20:00Z read in a UTC+9 zone becomes 05:00 local on the next day.
    if (moment.timeSpec() != Qt::LocalTime)
        moment = moment.toLocalTime();
    return moment;
}

QString Event::formatMoment(const QDateTime& moment) {
    // The pattern prints no zone, so the conversion to UTC must come before the literal Z is
    // added.
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

QString Event::newLocalKey() {
    static std::atomic<quint64> counter{0};
    // The atomic counter keeps keys distinct across threads; the first one is "local-1".
    return QStringLiteral("local-%1").arg(++counter);
}

Event Event::fromJson(const QJsonObject& json) {
    Event e;
    e.id = readId(json.value(QStringLiteral("id")));
    // Without a usable id each read makes a new key, so the same JSON read twice gives two
    // different keys.
    e.key = e.id ? QString::number(*e.id) : newLocalKey();
    e.title = textOr(json.value(QStringLiteral("title")));
    e.description = textOr(json.value(QStringLiteral("description")));
    // A missing or non-string date turns into an empty text here, which parseMoment rejects by
    // throwing.
    e.start = parseMoment(json.value(QStringLiteral("start_date")).toString());
    e.end = parseMoment(json.value(QStringLiteral("end_date")).toString());
    const QJsonValue color = json.value(QStringLiteral("color"));
    e.color = event_color::fromString(color.isString() ? color.toString() : QStringLiteral("blue"));
    return e;
}

QJsonObject Event::toJson() const {
    return QJsonObject{
        {QStringLiteral("id"), id ? QJsonValue(static_cast<qint64>(*id)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("title"), title},
        {QStringLiteral("description"), description},
        {QStringLiteral("start_date"), formatMoment(start)},
        {QStringLiteral("end_date"), formatMoment(end)},
        {QStringLiteral("color"), event_color::key(color)}};
}

QList<EventPtr> distinctEvents(const QList<EventPtr>& events) {
    QList<EventPtr> distinct;
    QSet<const Event*> seen;
    seen.reserve(events.size());
    for (const EventPtr& e : events) {
        // QSet::insert does not tell whether the element was new; the growth in size does.
        // Identity is the object's address, so two separate objects with equal keys both stay.
        const qsizetype before = seen.size();
        seen.insert(e.get());
        if (seen.size() != before)
            distinct.append(e);
    }
    return distinct;
}
