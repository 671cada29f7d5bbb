#pragma once

#include <QString>

// Where saved files go and how that place is named to a seller.

// Where save dialogs open: the user's Desktop when it exists, else Documents, else the home folder.
QString saveStartFolder();
// `name` inside saveStartFolder().
QString suggestedSavePath(const QString& name);
// The folder holding `path` as a seller calls it, ready for "…에 저장": "바탕화면", "문서 폴더",
// "홈 폴더", else "'<folder name>' 폴더".
QString savedFolderName(const QString& path);
