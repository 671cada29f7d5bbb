#include "test_app.h"
#include "await_task.h"

#include "core/ui/theme.h"
#include "core/ui/widget_feedback.h"
#include "my_app.h"

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <QWebEngineUrlScheme>

namespace test_app {

void prepare() {
    domain_test::prepare();
    theme::apply();
    WidgetFeedback::install();
}

void registerWebEngineScheme() {
    QWebEngineUrlScheme scheme("myapp");
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::registerScheme(scheme);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

MyApp* makeRoot(int width, int height) {
    auto* root = new MyApp();
    root->resize(width, height);
    root->show();
    if (!QTest::qWaitForWindowExposed(root))
        qWarning("the test window was not exposed");
    QCoreApplication::processEvents();
    return root;
}

QStringList visibleZeroFigures(const QWidget* root) {
    static const QRegularExpression zero(QStringLiteral("^[+-]?\\s*0(\\s*원)?$|-100(\\.0)?\\s*%"));
    QStringList out;
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisible() && zero.match(label->text()).hasMatch())
            out << label->text();
    return out;
}

} // namespace test_app
