/*
 * Makes the program the per-user handler for a link scheme, through registry values on Windows and
 * a desktop entry elsewhere. registerHandler() writes the entry with the command line built by
 * desktopExec(), and its result tells whether the registration was stored.
 */
#include "url_scheme.h"

#include <QDir>
#include <QProcess>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

namespace url_scheme {

QString desktopExec(const QString& executable) {
    // Quoted argument: \ " ` $ escaped with a backslash; then the key-file level doubles every backslash.
    QString quoted;
    for (const QChar c : executable) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted.append(QLatin1Char('\\'));
        quoted.append(c);
    }
    // A single % starts a field code, so a literal one is doubled. The path /opt/a$b/100% becomes
    // "/opt/a\\$b/100%%" once the backslash before $ is doubled as well.
    quoted.replace(QLatin1String("%"), QLatin1String("%%"));
    quoted.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    return QLatin1Char('"') + quoted + QStringLiteral("\" %u");
}

bool registerHandler(const QString& scheme, const QString& executable, const QString& applicationsDir) {
#ifdef Q_OS_WIN
    QSettings key(QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes\\") + scheme, QSettings::NativeFormat);
    key.setValue(QStringLiteral("Default"), QStringLiteral("URL:%1 Protocol").arg(scheme));
    // Windows treats the class as a link scheme because a value with this name is present.
    key.setValue(QStringLiteral("URL Protocol"), QString());
    // Both arguments are filled in one pass, so the second %1 stays as text for Windows to replace
    // with the link.
    key.setValue(
        QStringLiteral("shell/open/command/Default"),
        QStringLiteral("\"%1\" \"%2\"").arg(QDir::toNativeSeparators(executable), QStringLiteral("%1")));
    key.sync();
    return key.status() == QSettings::NoError;
#else
    // A line break in the path would end the Exec line and let the rest be read as further keys.
    if (executable.contains(QLatin1Char('\n')) || executable.contains(QLatin1Char('\r')))
        return false;
    const QString dir = applicationsDir.isEmpty()
                            ? QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation)
                            : applicationsDir;
    if (dir.isEmpty() || !QDir().mkpath(dir))
        return false;
    const QString fileName = QStringLiteral("zorv-%1-handler.desktop").arg(scheme);
    // The text goes to a temporary file that replaces the old entry only on commit(), which also
    // reports earlier write errors.
    QSaveFile file(dir + QLatin1Char('/') + fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=Zorv\nExec=%1\n"
                                         "MimeType=x-scheme-handler/%2;\nNoDisplay=true\nTerminal=false\n")
                              .arg(desktopExec(executable), scheme);
    file.write(entry.toUtf8());
    if (!file.commit())
        return false;
    // With a folder given by the caller, the user's default handler is left alone.
    if (applicationsDir.isEmpty()) {
        const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
        // Started without waiting, so neither a missing xdg-mime nor its failure changes the
        // result.
        if (!xdgMime.isEmpty())
            QProcess::startDetached(
                xdgMime, {QStringLiteral("default"), fileName, QStringLiteral("x-scheme-handler/") + scheme});
    }
    return true;
#endif
}

} // namespace url_scheme
