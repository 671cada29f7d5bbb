#pragma once

#include "core/global/observable.h"
#include "core/global/user_write.h"
#include "core/model/order_model.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>

// Tracking numbers for the parcels packed at the desk: typed or scanned per parcel, or pasted as two
// columns, then sent to the marketplaces; each parcel shows what its marketplace answered.
namespace dispatch {

// The couriers a tracking number can be sent with, as the marketplaces' lists name them.
const QStringList& couriers();
// Why `number` cannot be a tracking number of `courier`; "" when it can. Hyphens and spaces are ignored.
QString trackingProblem(const QString& courier, const QString& number);
// The number as it is sent: digits only.
QString digitsOf(const QString& number);

// One parcel: the lines of one order going to one receiver.
struct Parcel {
    QString key; // platform + order number + receiver: one parcel per key
    QString platform;
    QString orderNo;
    QString receiver;
    QString items; // "상품명 옵션 외 n건"
    QStringList productOrderNos;
    bool operator==(const Parcel& other) const { return key == other.key && items == other.items; }
};

// The parcels of lines waiting for a number, in the order the lines come.
QList<Parcel> parcelsOf(const QList<OrderItem>& lines);

// Pasted text, one parcel a row: an order number (or a product order number) and a tracking number,
// separated by a tab, commas or spaces. Answers parcel key → number for the rows that name a parcel,
// and the rows that named none.
struct Pasted {
    QHash<QString, QString> numbers;
    QStringList unmatched;
};
Pasted readPasted(const QString& text, const QList<Parcel>& parcels);

} // namespace dispatch

class DispatchLogic : public Observable {
    Q_OBJECT
public:
    explicit DispatchLogic(QObject* parent = nullptr);

    // The lines the orders page holds now; the entered numbers of parcels that stay are kept.
    void setLines(const QList<OrderItem>& lines);
    const QList<dispatch::Parcel>& parcels() const { return m_parcels; }

    // The courier of the batch, remembered for the next one.
    const QString& courier() const { return m_courier; }
    void setCourier(const QString& courier);

    QString number(const QString& key) const { return m_numbers.value(key); }
    void setNumber(const QString& key, const QString& number);
    // What the marketplace or the form check said of a parcel; "" when nothing was said.
    QString message(const QString& key) const { return m_messages.value(key); }
    // Parcels that have a number to send.
    int readyCount() const;

    // "" when every entered number fits the courier and none repeats; else the first problem.
    QString problem() const;

    // Sends the parcels that have numbers. One send at a time; `reload` reads the orders again after it.
    QCoro::Task<> send(QObject* context, std::function<QCoro::Task<>()> reload = {});
    bool isSending() const { return m_sending.busy; }

    static constexpr const char* kCourierKey = "dispatch/courier";

private:
    QList<dispatch::Parcel> m_parcels;
    QString m_courier;
    QHash<QString, QString> m_numbers;
    QHash<QString, QString> m_messages;
    WriteOperation m_sending{true};
};
