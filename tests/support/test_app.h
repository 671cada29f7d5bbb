#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>

class MyApp;
class QWidget;

// Shared set-up for client tests: Korean locale, theme, an in-memory secure store and a short
// inactivity interval where asked.
namespace test_app {
void prepare();
// Points the one backend client at `baseUrl` and resets the session to signed out.
void resetSession(const QString& baseUrl);
// A root window of the given size, shown offscreen.
MyApp* makeRoot(int width = 1280, int height = 800);
// The visible labels under `root` that read as a zero amount or a total collapse ("0원", "- 0 원", "-100%").
QStringList visibleZeroFigures(const QWidget* root);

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
} // namespace test_app

// main() for tests that open the web view: the "myapp" scheme and shared GL contexts must be set up
// before the application exists.
#define ZORV_WEBENGINE_TEST_MAIN(TestClass)                                                                \
    int main(int argc, char** argv)                                                                        \
    {                                                                                                      \
        test_app::registerWebEngineScheme();                                                               \
        QApplication app(argc, argv);                                                                      \
        TestClass test;                                                                                    \
        return QTest::qExec(&test, argc, argv);                                                            \
    }

namespace test_app {
void registerWebEngineScheme();
}
