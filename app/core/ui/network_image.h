#pragma once

#include <QLabel>
#include <QUrl>

// An image from an address, loaded and decoded off the UI thread and cached for the whole program.
// A grey broken-image icon stands in when it cannot be loaded.
class NetworkImage : public QLabel {
    Q_OBJECT
public:
    NetworkImage(const QString& url, QSize size, bool skipTunnelWarning = false, QWidget* parent = nullptr);

    // Shows another address; an answer still on its way for the previous one is ignored.
    void setUrl(const QString& url);
    QString url() const { return m_url; }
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
