#pragma once

#include "core/global/user_feedback.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Shared set-up for tests of the models alone (no window): Korean locale, an in-memory secure store.
namespace domain_test {
void prepare();
// Points the one backend client at `baseUrl` and resets the session to signed out.
void resetSession(const QString& baseUrl);

// Stands in for the window while it lives: what the models told the person, and whether the busy cover
// is up. A message for a context that is gone is dropped, as the window drops it. The window has one
// cover: any busy(false) takes it down, whoever put it up.
class RecordedFeedback {
public:
    RecordedFeedback();
    ~RecordedFeedback();
    RecordedFeedback(const RecordedFeedback&) = delete;
    RecordedFeedback& operator=(const RecordedFeedback&) = delete;

    bool busy() const { return m_busy; }
    // Every line the cover was put up with, in order; the last one is what it says now.
    const QStringList& busyTexts() const { return m_busyTexts; }
    QString busyText() const { return m_busyTexts.isEmpty() ? QString() : m_busyTexts.last(); }
    // The last message shown; "" when none was.
    QString text() const { return m_shown.isEmpty() ? QString() : m_shown.last().second; }
    const QList<QPair<UserFeedback::Kind, QString>>& shown() const { return m_shown; }

private:
    friend class RecordedContext;
    bool m_busy = false;
    QStringList m_busyTexts;
    QList<QPair<UserFeedback::Kind, QString>> m_shown;
};

// An empty home folder holding only `folders` (such as "Desktop"), in place of the user's until destroyed.
class FakeHome {
public:
    explicit FakeHome(const QStringList& folders);
    ~FakeHome();
    FakeHome(const FakeHome&) = delete;
    FakeHome& operator=(const FakeHome&) = delete;
    QString path(const QString& folder = QString()) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_home, m_configHome;
    bool m_hadConfigHome = false;
};
} // namespace domain_test
