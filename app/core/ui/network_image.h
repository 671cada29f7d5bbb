#pragma once

#include <QLabel>
#include <QUrl>

#include <functional>

// An image from an address, loaded and decoded off the UI thread and cached for the whole program.
// A grey broken-image icon stands in when it cannot be loaded.
class NetworkImage : public QLabel {
    Q_OBJECT
public:
    NetworkImage(const QString& url, QSize size, bool skipTunnelWarning = false, QWidget* parent = nullptr);

    // Shows another address; an answer still on its way for the previous one is ignored.
    void setUrl(const QString& url);
    QString url() const { return m_url; }

    // For painted rows: the decoded image from the shared cache, or a null image while it is fetched (or
    // cannot be); `ready` runs on the UI thread once a fetched image is in the cache, if `receiver` lives.
    static QImage cachedImage(const QString& url, QSize size, QObject* receiver, std::function<void()> ready);
    bool isBroken() const { return m_broken; }

private:
    void showPixmap(const QPixmap& pixmap);
    void showBroken();

    QSize m_size;
    bool m_skipTunnelWarning;
    QString m_url;
    quint64 m_generation = 0;
    bool m_broken = false;
};
