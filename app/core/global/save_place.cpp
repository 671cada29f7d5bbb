/*
 * Picks the folder where save dialogs start and turns a saved file's folder into words for the
 * user. Both directions go through existingFolder(), so a folder that fails its check is neither
 * suggested nor called by its special name.
 */
#include "save_place.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
QString existingFolder(QStandardPaths::StandardLocation location) {
    const QString folder = QStandardPaths::writableLocation(location);
    // Without a Desktop, Qt still names "~/Desktop"; and a folder the same as home is no Desktop.
    if (folder.isEmpty() || !QFileInfo(folder).isDir() || QDir(folder) == QDir(QDir::homePath()))
        return {};
    return folder;
}
} // namespace

QString saveStartFolder() {
    for (const auto location : {QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation}) {
        const QString folder = existingFolder(location);
        if (!folder.isEmpty())
            return folder;
    }
    return QDir::homePath();
}

QString suggestedSavePath(const QString& name) {
    return QDir(saveStartFolder()).filePath(name);
}

QString savedFolderName(const QString& path) {
    const QDir folder = QFileInfo(path).absoluteDir();
    const QString desktop = existingFolder(QStandardPaths::DesktopLocation);
    // QDir equality compares canonical paths when the folders exist, so a link to the Desktop
    // counts as the Desktop.
    if (!desktop.isEmpty() && folder == QDir(desktop))
        return QStringLiteral("바탕화면");
    const QString documents = existingFolder(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && folder == QDir(documents))
        return QStringLiteral("문서 폴더");
    if (folder == QDir(QDir::homePath()))
        return QStringLiteral("홈 폴더");
    const QString name = folder.dirName();
    // A file in reports/ gives "'reports' 폴더"; the root folder has no name of its own, so its full
    // path is shown.
    return QStringLiteral("'") +
           (name.isEmpty() || name == QLatin1String(".") ? folder.absolutePath() : name) +
           QStringLiteral("' 폴더");
}
