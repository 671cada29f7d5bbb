#pragma once

#include "core/global/observable.h"

#include <QCoro/QCoroTask>
#include <QString>

class ApiError;
class QTimer;

// Model of the sign-in screen: local validation, sign-in and registration, error messages and marks.
class EntryLogic : public Observable {
    Q_OBJECT
public:
    explicit EntryLogic(QObject* parent = nullptr);

    bool isLoading() const { return m_isLoading; }
    // Null when no message is shown.
    QString message() const { return m_message; }
    bool idError() const { return m_idError; }
    bool passwordError() const { return m_passwordError; }

    QCoro::Task<bool> login(QString id, QString password);
    QCoro::Task<bool> regist(QString id, QString password);
    void resetErrors();

    bool _validateInputs(const QString& id, const QString& password);
    void _setLoading(bool value);

    // How long a transient message stays: one second in the product.
    static constexpr int productMessageClearMs = 1000;
    // What went wrong on the way to the service takes longer to read: three times as long.
    static constexpr int readingFactor = 3;
    int messageClearMs() const;
    void setMessageClearMs(int ms);
    // Test seam: the time every EntryLogic made from now on starts with (0 restores the second).
    static void setDefaultMessageClearMs(int ms);

private:
    bool beginRequest(const QString& id, const QString& password);
    void clearState();
    void showTransient(const QString& message, int factor = 1);
    // The message for a failure that has no answer of the service behind it; none for an answer.
    static QString unreachedText(const ApiError& error);

    bool m_isLoading = false;
    QString m_message;
    bool m_idError = false;
    bool m_passwordError = false;
    QTimer* m_clearTimer;
    int m_clearMs;
};
