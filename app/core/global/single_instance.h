#pragma once

#include <QObject>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLockFile;

// Lets one copy run per user. The first copy listens; a later start hands over its arguments and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `name` is "zorv_app_unique_id" in the product; tests pass their own.
    explicit SingleInstance(QString name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The pipe: a named pipe on Windows, a socket in the user's runtime folder elsewhere.
    static QString serverName(const QString& name);

    // True when this process is the first copy and now listens for later starts.
    bool tryBecomePrimary();
    // From a later start: hands `arguments` to the running copy. False when nobody answered.
    bool sendToPrimary(const QStringList& arguments, int timeoutMs = 3000);

signals:
    void argumentsReceived(const QStringList& arguments);

private:
    void acceptConnection();

    QString m_name;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};
