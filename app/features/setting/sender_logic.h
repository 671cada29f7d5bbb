#pragma once

#include "core/global/observable.h"
#include "core/global/user_write.h"

#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// Who the parcels come from, as the courier's booking file prints it; kept on the service.
struct Sender {
    QString shopName;
    QString phone;
    QString zipCode;
    QString address;

    bool isEmpty() const {
        return shopName.isEmpty() && phone.isEmpty() && zipCode.isEmpty() && address.isEmpty();
    }
    bool operator==(const Sender&) const = default;
    // Missing keys read as empty; throws JsonError when one holds something other than text.
    static Sender fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
};

// The message for a field the service would refuse, "" when the details are fine.
QString validateSender(const Sender& sender);

// Reads the sender details; none when they could not be read (logged).
QCoro::Task<std::optional<Sender>> fetchSender();

// The "발송인 정보" card's model.
class SenderLogic : public Observable {
    Q_OBJECT
public:
    explicit SenderLogic(QObject* parent = nullptr);

    const Sender& sender() const { return m_sender; }
    bool loaded() const { return m_loaded; }

    QCoro::Task<> load();
    // Saves under the cover; one save at a time.
    QCoro::Task<> save(QObject* context, Sender sender);

private:
    Sender m_sender;
    bool m_loaded = false;
    WriteOperation m_saving;
};
