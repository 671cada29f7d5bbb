#include "e2e_session.h"

#include "await_task.h"
#include "core/global/auth_service.h"
#include "server_process.h"
#include "test_app.h"

#include <QProcess>

namespace e2e_session {
namespace {
QString startAndSignIn(ServerProcess& server, const QString& user, bool registerFirst) {
    if (!server.start())
        return server.error();
    test_app::resetSession(server.baseUrl());
    AuthService& auth = AuthService::instance();
    if (registerFirst)
        awaitTask(auth.regist(user, password));
    const int status = awaitTask(auth.login(user, password)).status;
    return status == 200 ? QString() : QStringLiteral("sign-in answered %1").arg(status);
}
} // namespace

QString startSeeded(ServerProcess& server, const QString& user, int seed) {
    test_app::prepare();
    QProcess seeding;
    seeding.start(qEnvironmentVariable("ZORV_SERVER_BIN"),
                  {"seed", "--db", "sqlite:" + server.dataDir() + "/zorv.db", "--data-dir", server.dataDir(),
                   "--user", user, "--password", password, "--profile", "small", "--seed",
                   QString::number(seed)});
    if (!seeding.waitForFinished(300000))
        return QStringLiteral("seeding did not finish");
    if (seeding.exitCode() != 0)
        return QString::fromLocal8Bit(seeding.readAllStandardError());
    return startAndSignIn(server, user, false);
}

QString startRegistered(ServerProcess& server, const QString& user) {
    test_app::prepare();
    return startAndSignIn(server, user, true);
}
} // namespace e2e_session
