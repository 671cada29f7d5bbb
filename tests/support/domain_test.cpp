/*
 * Prepares the auth service for tests without a window and swaps out process-wide state: the
 * feedback provider and the home folder. Preparation installs the secure store before init runs,
 * and a test may then reset the session. Feedback objects made by the provider all write into the
 * living recorder.
 */
#include "domain_test.h"

#include "await_task.h"
#include "core/global/auth_service.h"
#include "core/global/secure_store.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QLocale>
#include <QPointer>

namespace domain_test {

void prepare() {
    QLocale::setDefault(QLocale(QLocale::Korean, QLocale::SouthKorea));
    AuthService::instance().setSecureStore(std::make_unique<MemorySecureStore>());
    awaitTask(AuthService::instance().init());
}

void resetSession(const QString& baseUrl) {
    AuthService& auth = AuthService::instance();
    auth.client().setBaseUrl(baseUrl);
    auth.setNavigator(nullptr);
    // Runs last, with the new address set and no navigator left.
    awaitTask(auth.logout(LogoutReason::user));
}

class RecordedContext : public UserFeedback {
public:
    RecordedContext(RecordedFeedback* record, QObject* context)
        : m_record(record)
        , m_context(context) {}
    bool isShown() const override { return !m_context.isNull(); }
    void busy(bool on, const QString& text) override {
        if (on)
            m_record->m_busyTexts.append(text);
        m_record->m_busy = on;
    }
    void show(Kind kind, const QString& text, int, bool) override {
        if (isShown())
            m_record->m_shown.append({kind, text});
    }

private:
    RecordedFeedback* m_record;
    // Turns null when the context is destroyed, which is what makes isShown false.
    QPointer<QObject> m_context;
};

RecordedFeedback::RecordedFeedback() {
    UserFeedback::setProvider([this](QObject* context) -> std::unique_ptr<UserFeedback> {
        return std::make_unique<RecordedContext>(this, context);
    });
}

// The provider captured this object, so it must not outlive it.
RecordedFeedback::~RecordedFeedback() {
    UserFeedback::setProvider(nullptr);
}

FakeHome::FakeHome(const QStringList& folders)
    : m_home(qgetenv("HOME"))
    , m_configHome(qgetenv("XDG_CONFIG_HOME"))
    , m_hadConfigHome(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")) {
    for (const QString& folder : folders)
        QDir(m_dir.path()).mkpath(folder);
    qputenv("HOME", m_dir.path().toLocal8Bit());
    // No user-dirs.dirs under the fake home: Desktop and Documents are the plain folders.
    qunsetenv("XDG_CONFIG_HOME");
}

// A variable that was unset at the start stays unset instead of coming back empty.
FakeHome::~FakeHome() {
    qputenv("HOME", m_home);
    if (m_hadConfigHome)
        qputenv("XDG_CONFIG_HOME", m_configHome);
}

QString FakeHome::path(const QString& folder) const {
    return folder.isEmpty() ? m_dir.path() : m_dir.filePath(folder);
}

} // namespace domain_test
