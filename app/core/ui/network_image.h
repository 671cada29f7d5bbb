#pragma once

#include <QHash>
#include <QImage>
#include <QLabel>
#include <QSet>
#include <QUrl>

class QPainter;

// The one store of pictures from the network: fetched and decoded off the UI thread, about 400 kept.
// Painted rows ask it for a picture and repaint on `loaded`; `NetworkImage` is its widget.
class ThumbnailCache : public QObject {
    Q_OBJECT
public:
    static ThumbnailCache& instance();
    static QString keyOf(const QString& url, QSize size);
    // The decoded picture, or a null image while it loads (the load starts here, once per key) or when
    // the address cannot give one (`failed`).
    QImage image(const QString& url, QSize size, bool skipTunnelWarning = false);
    bool failed(const QString& url, QSize size) const { return m_failed.contains(keyOf(url, size)); }

signals:
    // `ok` false: the address gave no picture.
    void loaded(const QString& key, bool ok);

private:
    using QObject::QObject;
    QSet<QString> m_loading;
    // Addresses that gave no picture, with when: they are asked again after a minute.
    QHash<QString, qint64> m_failed;
};

// Paints a picture cropped to `rect` with rounded corners, or the grey image icon while there is none.
void paintThumbnail(QPainter* painter, const QRect& rect, const QString& url, bool skipTunnelWarning = false,
                    qreal radius = 6);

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
    QString m_key;
    bool m_broken = false;
};
