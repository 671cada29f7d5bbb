/*
 * Loads pictures by address and shows them cropped to fill their box. A request is answered at
 * once from the cache or with a null image; in the second case a download may start, its bytes are
 * decoded on a worker pool, and loaded reports the key back on the store's thread. A key moves
 * from m_loading to either the cache or m_failed, and those three decide whether asking again
 * starts a new request. The label and the painting function both draw from this store.
 */
#include "network_image.h"

#include "icons.h"

#include "core/global/worker.h"

#include <QBuffer>
#include <QCache>
#include <QDateTime>
#include <QFutureWatcher>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QtConcurrent/QtConcurrentRun>

namespace {
QNetworkAccessManager& network() {
    // Never deleted, so it is not torn down during static destruction, after the application
    // object.
    static QNetworkAccessManager* nam = new QNetworkAccessManager();
    return *nam;
}

// Decoded images by address and size; about 400 thumbnails.
QCache<QString, QImage>& cache() {
    static QCache<QString, QImage> images(400);
    return images;
}

QImage decode(const QByteArray& bytes, QSize size) {
    yieldToUi();
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // Scaling while reading avoids holding the full picture. The target covers twice the asked
    // size: a 1000 by 500 original for a 100 by 100 box is read as 400 by 200. If the format does
    // not tell its size, the picture is read unscaled.
    const QSize original = reader.size();
    if (original.isValid())
        reader.setScaledSize(original.scaled(size * 2, Qt::KeepAspectRatioByExpanding));
    return reader.read();
}

bool fetchable(const QString& url) {
    const QUrl address(url);
    return !url.isEmpty() && address.isValid() &&
           (address.scheme() == QLatin1String("http") || address.scheme() == QLatin1String("https"));
}
} // namespace

ThumbnailCache& ThumbnailCache::instance() {
    static ThumbnailCache* store = new ThumbnailCache();
    return *store;
}

QString ThumbnailCache::keyOf(const QString& url, QSize size) {
    // A width of 120 gives the address followed by @120. Listeners compare this text with the key
    // in loaded, so both sides must build it here.
    return url + QLatin1Char('@') + QString::number(size.width());
}

QImage ThumbnailCache::image(const QString& url, QSize size, bool skipTunnelWarning) {
    const QString key = keyOf(url, size);
    if (QImage* cached = cache().object(key))
        return *cached;
    if (m_loading.contains(key))
        return {};
    if (!fetchable(url)) {
        // Marks the key as failed without emitting loaded, so callers learn of it through
        // failed(). This check precedes the retry timing, so the stored 0 never leads to a
        // request.
        m_failed.insert(key, 0);
        return {};
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (auto at = m_failed.constFind(key); at != m_failed.constEnd()) {
        // A failure at 100000 ms still blocks a request at 150000, but at 160000 the difference is
        // no longer below 60000 and the entry is erased for a new try.
        if (now - at.value() < 60000)
            return {};
        m_failed.erase(at);
    }
    m_loading.insert(key);
    QNetworkRequest request{QUrl(url)};
    if (skipTunnelWarning)
        request.setRawHeader("ngrok-skip-browser-warning", "true");
    // A stalled transfer is aborted and ends in the error branch below, which frees the key from
    // m_loading.
    request.setTransferTimeout(15000);
    QNetworkReply* reply = network().get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, key, size] {
        // Deferred deletion, so the reply can still be read by readAll() further down.
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            m_loading.remove(key);
            m_failed.insert(key, QDateTime::currentMSecsSinceEpoch());
            emit loaded(key, false);
            return;
        }
        auto* watcher = new QFutureWatcher<QImage>(this);
        connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, key] {
            watcher->deleteLater();
            const QImage image = watcher->result();
            // The sets and the cache are updated before loaded is emitted, because listeners call
            // image() or failed() from their handler and must see the final state.
            m_loading.remove(key);
            if (image.isNull())
                m_failed.insert(key, QDateTime::currentMSecsSinceEpoch());
            else
                cache().insert(key, new QImage(image));
            emit loaded(key, !image.isNull());
        });
        watcher->setFuture(QtConcurrent::run(workerPool(), decode, reply->readAll(), size));
    });
    return {};
}

void paintThumbnail(QPainter* p, const QRect& rect, const QString& url, bool skipTunnelWarning,
                    qreal radius) {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect), radius, radius);
    const QImage image =
        url.isEmpty() ? QImage() : ThumbnailCache::instance().image(url, rect.size(), skipTunnelWarning);
    if (image.isNull()) {
        p->fillPath(clip, QColor(0xEE, 0xEE, 0xEE));
        // Leaves room around the icon: a rect 20 high gives 12, one of 60 by 60 stays at 24.
        const int side = qMin(24, qMin(rect.width(), rect.height()) - 8);
        icons::image(QColor(0x9E, 0x9E, 0x9E))
            .paint(p, QRect(rect.center() - QPoint(side / 2, side / 2), QSize(side, side)));
    } else {
        p->setClipPath(clip);
        const QSizeF scaled =
            QSizeF(image.size()).scaled(QSizeF(rect.size()), Qt::KeepAspectRatioByExpanding);
        // Centred overflow is cut by the clip: a 400 by 200 image in a 100 by 100 rect is drawn
        // 200 by 100, losing 50 on each side.
        const QRectF target(QPointF(rect.center()) - QPointF(scaled.width() / 2, scaled.height() / 2),
                            scaled);
        p->drawImage(target, image);
    }
    p->restore();
}

NetworkImage::NetworkImage(const QString& url, QSize size, bool skipTunnelWarning, QWidget* parent)
    : QLabel(parent)
    , m_size(size)
    , m_skipTunnelWarning(skipTunnelWarning) {
    setFixedSize(size);
    setAlignment(Qt::AlignCenter);
    setStyleSheet(QStringLiteral("background: #F0F0F0; border-radius: 6px;"));
    // Only the answer for the address shown now may change the picture.
    connect(&ThumbnailCache::instance(), &ThumbnailCache::loaded, this, [this](const QString& key, bool ok) {
        if (key != m_key)
            return;
        if (!ok) {
            showBroken();
            return;
        }
        const QImage image = ThumbnailCache::instance().image(m_url, m_size, m_skipTunnelWarning);
        if (image.isNull())
            showBroken();
        else
            showPixmap(QPixmap::fromImage(image));
    });
    m_url = url + QLatin1Char('!'); // differs from any address, so the first setUrl loads
    setUrl(url);
}

void NetworkImage::setUrl(const QString& url) {
    if (url == m_url)
        return;
    m_url = url;
    m_key = ThumbnailCache::keyOf(url, m_size);
    clear();
    m_broken = false;
    ThumbnailCache& store = ThumbnailCache::instance();
    // An address already known to fail brings no signal, so failed() is asked right away;
    // otherwise the label stays empty until loaded arrives.
    const QImage image = store.image(url, m_size, m_skipTunnelWarning);
    if (!image.isNull())
        showPixmap(QPixmap::fromImage(image));
    else if (store.failed(url, m_size))
        showBroken();
}

void NetworkImage::showPixmap(const QPixmap& pixmap) {
    m_broken = false;
    // Works in device pixels. For a 100 by 100 label at ratio 1.5, a 400 by 200 picture becomes
    // 300 by 150 and the middle 150 by 150 is copied from x 75. Setting the ratio afterwards
    // brings it back to 100 by 100 on screen.
    const QPixmap scaled =
        pixmap.scaled(m_size * devicePixelRatioF(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPixmap cropped =
        scaled.copy((scaled.width() - m_size.width() * devicePixelRatioF()) / 2,
                    (scaled.height() - m_size.height() * devicePixelRatioF()) / 2,
                    m_size.width() * devicePixelRatioF(), m_size.height() * devicePixelRatioF());
    cropped.setDevicePixelRatio(devicePixelRatioF());
    setPixmap(cropped);
}

void NetworkImage::showBroken() {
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
