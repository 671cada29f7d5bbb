#include "core/global/auth_service.h"
#include "core/global/diagnostics.h"
#include "core/global/link_handler.h"
#include "core/global/single_instance.h"
#include "core/global/stall_meter.h"
#include "core/global/time_zone.h"
#include "core/global/url_scheme.h"
#include "core/ui/theme.h"
#include "core/ui/widget_feedback.h"
#include "my_app.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QWebEngineUrlScheme>

int main(int argc, char* argv[]) {
    installQuietDiagnostics();
    pinSystemTimeZone();
    // The scheme must be known before the application exists so the web view reports its links.
    QWebEngineUrlScheme scheme("myapp");
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::registerScheme(scheme);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zorv"));
    QApplication::setOrganizationName(QStringLiteral("Zorv"));

    QLocale::setDefault(QLocale(QLocale::Korean, QLocale::SouthKorea));
    StallMeter::instance().startFromEnvironment();

    SingleInstance instance(QStringLiteral("zorv_app_unique_id"));
    if (!instance.tryBecomePrimary()) {
        instance.sendToPrimary(QApplication::arguments().mid(1));
        return 0;
    }

    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);

    QCoro::waitFor(AuthService::instance().init());

    url_scheme::registerHandler(QStringLiteral("myapp"), QApplication::applicationFilePath());
    theme::apply();
    WidgetFeedback::install();

    auto* root = new MyApp();
    QObject::connect(&instance, &SingleInstance::argumentsReceived, root,
                     [root](const QStringList& arguments) {
                         root->showNormal();
                         root->raise();
                         root->activateWindow();
                         LinkHandler::instance().applyForwardedArguments(arguments);
                     });
    root->resize(1440, 900);
    root->show();
    return QApplication::exec();
}
