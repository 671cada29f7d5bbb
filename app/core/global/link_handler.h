#pragma once

#include "observable.h"

#include <QStringList>
#include <QUrl>

// The last "myapp://" link handed over by a second start of the program.
class LinkHandler : public Observable {
    Q_OBJECT
public:
    static LinkHandler& instance();

    QUrl globalWindowsDeepLink() const { return m_link; }
    // Takes the first argument that begins with "myapp://"; an unparsable one gives no link.
    void applyForwardedArguments(const QStringList& arguments);

private:
    using Observable::Observable;
    QUrl m_link;
};
