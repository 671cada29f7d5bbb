#pragma once

#include <QString>

class QWidget;

// The system's save dialog (asks before overwriting): the chosen path, or an empty text on cancel.
QString askSaveFileName(QWidget* parent, const QString& title, const QString& suggestedPath, const QString& filter);

// Where save dialogs open: the user's Desktop when it exists, else Documents, else the home folder.
QString saveStartFolder();
// `name` inside saveStartFolder().
QString suggestedSavePath(const QString& name);
// The folder holding `path` as a seller calls it, ready for "…에 저장": "바탕화면", "문서 폴더",
// "홈 폴더", else "'<folder name>' 폴더".
QString savedFolderName(const QString& path);
