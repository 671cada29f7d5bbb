#include "network_image.h"

#include "icons.h"

#include <QCache>
#include <QDateTime>
#include <QPainterPath>
#include <QFutureWatcher>
#include <QHash>
#include <QSet>
#include <QImage>
#include <QImageReader>
#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace {
QNetworkAccessManager& network()
{
    static QNetworkAccessManager* nam = new QNetworkAccessManager();
    return *nam;
}

// Decoded images by address and size; about 400 thumbnails.
QCache<QString, QImage>& cache()
{
    static QCache<QString, QImage> images(400);
    return images;
}

QImage decode(const QByteArray& bytes, QSize size)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize original = reader.size();
    if (original.isValid())
        reader.setScaledSize(original.scaled(size * 2, Qt::KeepAspectRatioByExpanding));
    return reader.read();
}
} // namespace

NetworkImage::NetworkImage(const QString& url, QSize size, bool skipTunnelWarning, QWidget* parent)
    : QLabel(parent)
    , m_size(size)
    , m_skipTunnelWarning(skipTunnelWarning)
{
    setFixedSize(size);
    setAlignment(Qt::AlignCenter);
    setStyleSheet(QStringLiteral("background: #F0F0F0; border-radius: 6px;"));
    m_url = url + QLatin1Char('!'); // differs from any address, so the first setUrl loads
    setUrl(url);
}

void NetworkImage::setUrl(const QString& url)
{
    if (url == m_url)
        return;
    m_url = url;
    const quint64 generation = ++m_generation;
    clear();
    const QUrl address(url);
    if (url.isEmpty() || !address.isValid() || (address.scheme() != QLatin1String("http") && address.scheme() != QLatin1String("https"))) {
        showBroken();
        return;
    }
    m_broken = false;
    const QString key = url + QLatin1Char('@') + QString::number(m_size.width());
    if (QImage* cached = cache().object(key)) {
        showPixmap(QPixmap::fromImage(*cached));
        return;
    }
    QNetworkRequest request(address);
    if (m_skipTunnelWarning)
        request.setRawHeader("ngrok-skip-browser-warning", "true");
    request.setTransferTimeout(15000);
    QNetworkReply* reply = network().get(request);
    QPointer<NetworkImage> self(this);
    const QSize size = m_size;
    // Only the answer for the address shown now may change the picture.
    auto current = [self, generation] { return self && self->m_generation == generation; };
    connect(reply, &QNetworkReply::finished, reply, [self, reply, key, size, current] {
        reply->deleteLater();
        if (!current())
            return;
        if (reply->error() != QNetworkReply::NoError) {
            self->showBroken();
            return;
        }
        const QByteArray bytes = reply->readAll();
        auto* watcher = new QFutureWatcher<QImage>(self);
        connect(watcher, &QFutureWatcher<QImage>::finished, self, [self, watcher, key, current] {
            watcher->deleteLater();
            const QImage image = watcher->result();
            if (!image.isNull())
                cache().insert(key, new QImage(image));
            if (!current())
                return;
            if (image.isNull()) {
                self->showBroken();
                return;
            }
            self->showPixmap(QPixmap::fromImage(image));
        });
        watcher->setFuture(QtConcurrent::run(decode, bytes, size));
    });
}

void NetworkImage::showPixmap(const QPixmap& pixmap)
{
    m_broken = false;
    const QPixmap scaled = pixmap.scaled(m_size * devicePixelRatioF(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPixmap cropped = scaled.copy((scaled.width() - m_size.width() * devicePixelRatioF()) / 2,
                                  (scaled.height() - m_size.height() * devicePixelRatioF()) / 2,
                                  m_size.width() * devicePixelRatioF(), m_size.height() * devicePixelRatioF());
    cropped.setDevicePixelRatio(devicePixelRatioF());
    setPixmap(cropped);
}

void NetworkImage::showBroken()
{
    m_broken = true;
    QPixmap icon(28, 28);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x9E, 0x9E, 0x9E), 2));
    p.drawRoundedRect(QRectF(3, 3, 22, 22), 3, 3);
    p.drawPolyline(QPolygonF{{3, 19}, {10, 12}, {14, 16}, {18, 12}, {25, 19}});
    p.drawLine(QPointF(5, 25), QPointF(25, 5));
    setPixmap(icon);
}

ThumbnailCache& ThumbnailCache::instance()
{
    static ThumbnailCache* cache = new ThumbnailCache();
    return *cache;
}

QString ThumbnailCache::keyOf(const QString& url, QSize size)
{
    return url + QLatin1Char('@') + QString::number(size.width());
}

QImage ThumbnailCache::image(const QString& url, QSize size, bool skipTunnelWarning)
{
    const QUrl address(url);
    if (url.isEmpty() || !address.isValid()
        || (address.scheme() != QLatin1String("http") && address.scheme() != QLatin1String("https")))
        return {};
    const QString key = keyOf(url, size);
    if (QImage* cached = cache().object(key))
        return *cached;
    if (m_loading.contains(key))
        return {};
    const auto failedAt = m_failed.constFind(key);
    if (failedAt != m_failed.constEnd() && QDateTime::currentMSecsSinceEpoch() - *failedAt < 60000)
        return {};
    m_loading.insert(key);
    QNetworkRequest request(address);
    if (skipTunnelWarning)
        request.setRawHeader("ngrok-skip-browser-warning", "true");
    request.setTransferTimeout(15000);
    QNetworkReply* reply = network().get(request);
    const auto finish = [this, key](const QImage& image) {
        m_loading.remove(key);
        if (image.isNull()) {
            m_failed.insert(key, QDateTime::currentMSecsSinceEpoch());
        } else {
            m_failed.remove(key);
            cache().insert(key, new QImage(image));
        }
        emit loaded(key, !image.isNull());
    };
    connect(reply, &QNetworkReply::finished, this, [reply, size, finish] {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            finish({});
            return;
        }
        auto* watcher = new QFutureWatcher<QImage>();
        QObject::connect(watcher, &QFutureWatcher<QImage>::finished, watcher, [watcher, finish] {
            watcher->deleteLater();
            finish(watcher->result());
        });
        watcher->setFuture(QtConcurrent::run(decode, reply->readAll(), size));
    });
    return {};
}

void paintThumbnail(QPainter* p, const QRect& rect, const QString& url, bool skipTunnelWarning, qreal radius)
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect), radius, radius);
    const QImage image = url.isEmpty() ? QImage() : ThumbnailCache::instance().image(url, rect.size(), skipTunnelWarning);
    if (image.isNull()) {
        p->fillPath(clip, QColor(0xEE, 0xEE, 0xEE));
        const int side = qMin(24, qMin(rect.width(), rect.height()) - 8);
        icons::image(QColor(0x9E, 0x9E, 0x9E)).paint(p, QRect(rect.center() - QPoint(side / 2, side / 2), QSize(side, side)));
    } else {
        p->setClipPath(clip);
        const QSizeF scaled = QSizeF(image.size()).scaled(QSizeF(rect.size()), Qt::KeepAspectRatioByExpanding);
        const QRectF target(QPointF(rect.center()) - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
        p->drawImage(target, image);
    }
    p->restore();
}
