#pragma once

#include "domain_test.h"

#include <QObject>
#include <QStringList>

class MyApp;
class QWidget;

// Shared set-up for tests with the window: the models' set-up, the theme and the window's feedback.
namespace test_app {
void prepare();
using domain_test::FakeHome;
using domain_test::resetSession;
// A root window of the given size, shown offscreen.
MyApp* makeRoot(int width = 1280, int height = 800);
// The visible labels under `root` that read as a zero amount or a total collapse ("0원", "- 0 원", "-100%").
QStringList visibleZeroFigures(const QWidget* root);

} // namespace test_app

// main() for tests that open the web view: the "myapp" scheme and shared GL contexts must be set up
// before the application exists.
#define ZORV_WEBENGINE_TEST_MAIN(TestClass)                                                                  \
    int main(int argc, char** argv) {                                                                        \
        test_app::registerWebEngineScheme();                                                                 \
        QApplication app(argc, argv);                                                                        \
        TestClass test;                                                                                      \
        return QTest::qExec(&test, argc, argv);                                                              \
    }

namespace test_app {
void registerWebEngineScheme();
}
