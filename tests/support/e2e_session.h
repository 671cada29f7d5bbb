#pragma once

#include <QString>

class ServerProcess;

// The end-to-end suites' start: the test set-up, the real service, the one client pointed at it and a
// signed-in seller. Each answers an empty string when it went through, otherwise why it did not.
namespace e2e_session {
inline const QString password = QStringLiteral("pass1234");

// A seller the service's "seed" command writes into its data folder first ("small" profile).
QString startSeeded(ServerProcess& server, const QString& user, int seed);
// A new seller who registers herself on the fresh service.
QString startRegistered(ServerProcess& server, const QString& user);
} // namespace e2e_session
