#pragma once

// What the shipping spreadsheet's tests share on both sides of the packing desk: the save dialog answered
// in place, and a written cell by column and row.

#include "features/order/delivery_export.h"
#include "xlsx_read_back.h"

#include <QChar>
#include <QFile>
#include <QObject>
#include <QString>

namespace delivery_files {

// Answers the save dialog: `path` (empty: cancel), remembering the path it suggested.
struct SavePrompt {
    QString path;
    QString suggested;
    int asked = 0;
    SavePrompt() {
        delivery_export::setSavePrompt([this](QObject*, const QString& suggestedPath) {
            ++asked;
            suggested = suggestedPath;
            return path;
        });
    }
    ~SavePrompt() { delivery_export::setSavePrompt({}); }
    SavePrompt(const SavePrompt&) = delete;
    SavePrompt& operator=(const SavePrompt&) = delete;
};

inline QString columnName(int column) {
    return QString(QChar(u'A' + column));
}

inline QString cellText(const xlsx_read_back::Sheet& sheet, int column, int row) {
    return sheet.cells.value(columnName(column) + QString::number(row)).text;
}

// The first sheet of the workbook at `path`: empty when there is no file, throws when it is no workbook.
inline xlsx_read_back::Sheet writtenSheet(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return xlsx_read_back::read(file.readAll()).sheets.value(0);
}

} // namespace delivery_files
