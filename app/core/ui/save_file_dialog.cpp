/*
 * Wraps Qt's static save dialog, which blocks until the user chooses or cancels.
 */
#include "save_file_dialog.h"

#include <QFileDialog>

QString askSaveFileName(QWidget* parent, const QString& title, const QString& suggestedPath,
                        const QString& filter) {
    return QFileDialog::getSaveFileName(parent, title, suggestedPath, filter);
}
