#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

// A customer inquiry from one of the seller's marketplaces.
struct Inquiry {
    QString id; // the service's id as text; "" when absent
    QString title;
    QString date; // local "yyyy-MM-dd HH:mm"; "" when unknown (sorts last)
    QString productName;
    QString platform; // Korean label of a known marketplace, else the text as given
    QString customerName;
    QString content;
    bool isAnswered = false;

    bool operator==(const Inquiry&) const = default;
    static Inquiry fromJson(const QJsonObject& json);
};

namespace ir_json {
// Text value of a key; "" when absent or not text.
QString text(const QJsonObject& json, const QString& key);
// "naver" → "네이버"; any other text as given.
QString platformLabel(const QJsonObject& json);
// An ISO 8601 instant as local "yyyy-MM-dd HH:mm"; "" when absent or unparsable.
QString localDate(const QJsonObject& json);
// A number or numeric text as text; "" otherwise.
QString idText(const QJsonObject& json);
// The list of {"result": true, "data": [...]}, objects only; nullopt-like `ok` false for any other answer.
QList<QJsonObject> envelopeObjects(const QJsonValue& body, bool& ok);
// Newest first by the "yyyy-MM-dd HH:mm" text; an unknown date ("") last.
bool newerFirst(const QString& a, const QString& b);
} // namespace ir_json

// Newest first: the date form sorts by text; "" goes last. Stable for equal dates.
QList<Inquiry> sortedNewestFirst(QList<Inquiry> list);
