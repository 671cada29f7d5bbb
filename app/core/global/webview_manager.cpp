#include "webview_manager.h"

#include "global_loading.h"

#include <QDebug>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

namespace {
// Reports every main-frame navigation, redirects included, before it happens; program links
// ("myapp://") are never loaded.
class WatchedPage : public QWebEnginePage {
public:
    WatchedPage(QWebEngineProfile* profile, QObject* parent)
        : QWebEnginePage(profile, parent) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        if (!isMainFrame)
            return true;
        lastReported = url;
        if (onNavigation)
            onNavigation(url);
        return !url.toString().startsWith(QLatin1String("myapp://"));
    }

public:
    std::function<void(const QUrl&)> onNavigation;
    QUrl lastReported;
};

// Program links that slip past the navigation check (a script setting location to a "myapp://"
// address is handed to the scheme handler directly) still reach the watcher; nothing is loaded.
class ProgramLinkHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        const QUrl url = job->requestUrl();
        job->fail(QWebEngineUrlRequestJob::RequestAborted);
        WebviewManager::instance().watchUrl(url);
    }
};

QWebEngineProfile* sharedProfile() {
    static QWebEngineProfile* profile = [] {
        auto* p = new QWebEngineProfile(); // off the record: nothing of the consent pages is kept on disk
        p->setHttpUserAgent(WebviewManager::userAgent);
        if (QWebEngineUrlScheme::schemeByName("myapp").name() == "myapp")
            p->installUrlSchemeHandler("myapp", new ProgramLinkHandler(p));
        return p;
    }();
    return profile;
}
} // namespace

WebviewManager& WebviewManager::instance() {
    static WebviewManager* manager = new WebviewManager();
    return *manager;
}

QWebEngineView* WebviewManager::controller() {
    if (!m_controller) {
        m_controller = new QWebEngineView();
        m_initialised = false;
        ++m_created;
    }
    return m_controller;
}

QCoro::Task<> WebviewManager::initialize() {
    QWebEngineView* view = controller();
    if (m_initialised)
        co_return;
    auto* page = new WatchedPage(sharedProfile(), view);
    page->profile()->setHttpUserAgent(userAgent);
    view->setPage(page);
    QObject::disconnect(m_urlSubscription);
    page->onNavigation = [this](const QUrl& url) { watchUrl(url); };
    m_urlSubscription =
        QObject::connect(page, &QWebEnginePage::urlChanged, this, [this, page](const QUrl& url) {
            // Address changes that were no navigation (history API) still count; navigations were reported
            // already.
            if (url != page->lastReported) {
                page->lastReported = url;
                watchUrl(url);
            }
        });
    m_initialised = true;
    co_return;
}

QCoro::Task<> WebviewManager::show(QUrl url, UrlCallback onUrlCaught) {
    co_await initialize();
    m_onUrlCaught = std::move(onUrlCaught);
    m_isVisible = true;
    controller()->load(url);
    notify();
}

QCoro::Task<> WebviewManager::hide() {
    m_isVisible = false;
    notify();
    if (m_controller) {
        QObject::disconnect(m_urlSubscription);
        m_urlSubscription = {};
        QWebEngineView* view = m_controller;
        m_controller = nullptr;
        m_initialised = false;
        if (auto* page = dynamic_cast<WatchedPage*>(view->page())) {
            page->onNavigation = nullptr;
            QObject::disconnect(page, nullptr, this, nullptr);
        }
        view->page()->triggerAction(QWebEnginePage::Stop);
        view->hide();
        view->setParent(nullptr);
        view->deleteLater();
    }
    co_return;
}

void WebviewManager::watchUrl(const QUrl& url) {
    const QString text = url.toString();
    // The query carries the consent's state and code: never written out.
    qDebug().noquote() << "🚨 [WebView URL 감지]: " + url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
    if (text.contains(QLatin1String("cafe24-success")) || text.startsWith(QLatin1String("myapp://"))) {
        qDebug().noquote() << "✅ 성공/실패 URL 가로채기 성공!";
        if (m_onUrlCaught)
            m_onUrlCaught(url);
    }
}

void WebviewManager::closePressed(QWidget* context) {
    if (m_onUrlCaught) {
        m_onUrlCaught(QUrl(failUrl));
        return;
    }
    hide();
    if (GlobalLoading* loading = GlobalLoading::of(context); loading && loading->isLoading())
        loading->hide();
}
