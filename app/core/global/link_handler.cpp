#include "link_handler.h"

LinkHandler& LinkHandler::instance() {
    static LinkHandler* handler = new LinkHandler();
    return *handler;
}

void LinkHandler::applyForwardedArguments(const QStringList& arguments) {
    for (const QString& argument : arguments) {
        if (!argument.startsWith(QLatin1String("myapp://")))
            continue;
        const QUrl url(argument, QUrl::StrictMode);
        m_link = url.isValid() ? url : QUrl();
        notify();
        return;
    }
}
