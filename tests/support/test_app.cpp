#include "await_task.h"
#include "test_app.h"

#include "core/global/auth_service.h"
#include "core/global/secure_store.h"
#include "core/ui/theme.h"
#include "core/ui/widget_feedback.h"
#include "my_app.h"

#include <QLabel>
#include <QDir>
#include <QLocale>
#include <QRegularExpression>
#include <QWebEngineUrlScheme>
#include <QTest>
#include <QCoro/QCoroTask>

namespace test_app {

void prepare()
{
    QLocale::setDefault(QLocale(QLocale::Korean, QLocale::SouthKorea));
    theme::apply();
    WidgetFeedback::install();
    AuthService::instance().setSecureStore(std::make_unique<MemorySecureStore>());
    awaitTask(AuthService::instance().init());
}

void resetSession(const QString& baseUrl)
{
    AuthService& auth = AuthService::instance();
    auth.client().setBaseUrl(baseUrl);
    auth.setNavigator(nullptr);
    awaitTask(auth.logout(LogoutReason::user));
}

void registerWebEngineScheme()
{
    QWebEngineUrlScheme scheme("myapp");
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::registerScheme(scheme);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

MyApp* makeRoot(int width, int height)
{
    auto* root = new MyApp();
    root->resize(width, height);
    root->show();
    if (!QTest::qWaitForWindowExposed(root))
        qWarning("the test window was not exposed");
    QCoreApplication::processEvents();
    return root;
}

QStringList visibleZeroFigures(const QWidget* root)
{
    static const QRegularExpression zero(QStringLiteral("^[+-]?\\s*0(\\s*원)?$|-100(\\.0)?\\s*%"));
    QStringList out;
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisible() && zero.match(label->text()).hasMatch())
            out << label->text();
    return out;
}

FakeHome::FakeHome(const QStringList& folders)
    : m_home(qgetenv("HOME"))
    , m_configHome(qgetenv("XDG_CONFIG_HOME"))
    , m_hadConfigHome(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
{
    for (const QString& folder : folders)
        QDir(m_dir.path()).mkpath(folder);
    qputenv("HOME", m_dir.path().toLocal8Bit());
    // No user-dirs.dirs under the fake home: Desktop and Documents are the plain folders.
    qunsetenv("XDG_CONFIG_HOME");
}

FakeHome::~FakeHome()
{
    qputenv("HOME", m_home);
    if (m_hadConfigHome)
        qputenv("XDG_CONFIG_HOME", m_configHome);
}

QString FakeHome::path(const QString& folder) const
{
    return folder.isEmpty() ? m_dir.path() : m_dir.filePath(folder);
}

} // namespace test_app
