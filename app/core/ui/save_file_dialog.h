#pragma once

#include "core/global/save_place.h"

#include <QString>

class QWidget;

// The system's save dialog (asks before overwriting): the chosen path, or an empty text on cancel.
QString askSaveFileName(QWidget* parent, const QString& title, const QString& suggestedPath,
                        const QString& filter);
