#pragma once

#include <QString>

// Registers the program as the handler of "scheme://" links for the current user.
namespace url_scheme {
// Windows: HKCU\Software\Classes\<scheme>. Linux: an xdg .desktop handler in `applicationsDir`
// (the user's applications folder when empty), made the default through xdg-mime when present.
bool registerHandler(const QString& scheme, const QString& executable,
                     const QString& applicationsDir = QString());
// The Exec= value of the desktop entry: the program quoted for the desktop-entry rules, then %u.
QString desktopExec(const QString& executable);
} // namespace url_scheme
