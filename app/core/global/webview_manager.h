#pragma once

#include "consent_browser.h"
#include "observable.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QUrl>

#include <functional>

class QWebEngineView;

// Drives the embedded browser panel used for marketplace authorisation pages.
class WebviewManager : public Observable, public ConsentBrowser {
    Q_OBJECT
public:
    using UrlCallback = ConsentBrowser::UrlCallback;

    static WebviewManager& instance();
    static inline const QString userAgent =
        QStringLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                       "Chrome/120.0.0.0 Safari/537.36");
    static inline const QString failUrl = QStringLiteral("myapp://cafe24-success?status=fail");

    bool isVisible() const { return m_isVisible; }
    // The current web view; a new, uninitialised one when there is none.
    QWebEngineView* controller();
    bool hasController() const { return !m_controller.isNull(); }
    // How many web views were created so far (each show after a hide makes a new one).
    int createdCount() const { return m_created; }

    QCoro::Task<> initialize();
    QCoro::Task<> show(QUrl url, UrlCallback onUrlCaught);
    QCoro::Task<> hide();
    QCoro::Task<> open(QUrl url, UrlCallback onUrlCaught) override {
        return show(std::move(url), std::move(onUrlCaught));
    }
    QCoro::Task<> close() override { return hide(); }

    // Runs for every address the page reports.
    void watchUrl(const QUrl& url);
    // The panel's close icon.
    void closePressed(QWidget* context);

private:
    using Observable::Observable;

    bool m_isVisible = false;
    QPointer<QWebEngineView> m_controller;
    bool m_initialised = false;
    QMetaObject::Connection m_urlSubscription;
    UrlCallback m_onUrlCaught;
    int m_created = 0;
};
