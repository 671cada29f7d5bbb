#pragma once

#include <QCoro/QCoroTask>
#include <QUrl>

#include <functional>

// Where a marketplace's consent page opens for the seller (the window's embedded browser). Models see
// only this; the window installs the browser.
class ConsentBrowser {
public:
    using UrlCallback = std::function<void(const QUrl&)>;

    virtual ~ConsentBrowser() = default;

    // The installed browser, or one that opens nothing.
    static ConsentBrowser& instance();
    static void setProvider(std::function<ConsentBrowser*()> provider);

    // Opens `url`; `onUrlCaught` runs with the address that ends the flow.
    virtual QCoro::Task<> open(QUrl url, UrlCallback onUrlCaught) = 0;
    virtual QCoro::Task<> close() = 0;
};
