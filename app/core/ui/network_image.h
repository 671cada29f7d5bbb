#pragma once

#include <QLabel>
#include <QUrl>

// An image from an address, loaded and decoded off the UI thread and cached for the whole program.
// A grey broken-image icon stands in when it cannot be loaded.
class NetworkImage : public QLabel {
    Q_OBJECT
public:
    NetworkImage(const QString& url, QSize size, bool skipTunnelWarning = false, QWidget* parent = nullptr);

    bool isBroken() const { return m_broken; }

private:
    void showPixmap(const QPixmap& pixmap);
    void showBroken();

    QSize m_size;
    bool m_broken = false;
};
