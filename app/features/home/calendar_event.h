#pragma once

#include <QColor>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

enum class EventColor { blue, green, red, orange, purple, navy };

namespace event_color {
inline constexpr EventColor all[] = {EventColor::blue,   EventColor::green,  EventColor::red,
                                     EventColor::orange, EventColor::purple, EventColor::navy};
// Unknown keys read as blue.
EventColor fromString(const QString& key);
QString key(EventColor color);
QColor display(EventColor color);
} // namespace event_color

// One calendar event. `key` identifies it inside the program: the decimal id, or for an unsaved
// event a run-unique text that can never read as a number.
struct Event {
    std::optional<qint64> id;
    QString key;
    QString title;
    QString description;
    QDateTime start; // local
    QDateTime end;   // local
    EventColor color = EventColor::blue;

    // Throws JsonError when a date does not parse.
    static Event fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    // A key for an event without id.
    static QString newLocalKey();
    // Reads an ISO 8601 date-time: a zone designator is converted to local time, none means local.
    static QDateTime parseMoment(const QString& text);
    // UTC, milliseconds, "Z".
    static QString formatMoment(const QDateTime& moment);
};

using EventPtr = std::shared_ptr<const Event>;

// Each event once, in the order first met: a day's list may hold an event more than once.
QList<EventPtr> distinctEvents(const QList<EventPtr>& events);
