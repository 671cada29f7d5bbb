#include "consent_browser.h"

namespace {
class NoBrowser : public ConsentBrowser {
public:
    QCoro::Task<> open(QUrl, UrlCallback) override { co_return; }
    QCoro::Task<> close() override { co_return; }
};

std::function<ConsentBrowser*()>& provider() {
    static std::function<ConsentBrowser*()> instance;
    return instance;
}
} // namespace

ConsentBrowser& ConsentBrowser::instance() {
    static NoBrowser none;
    if (provider())
        if (ConsentBrowser* browser = provider()())
            return *browser;
    return none;
}

void ConsentBrowser::setProvider(std::function<ConsentBrowser*()> next) {
    provider() = std::move(next);
}
