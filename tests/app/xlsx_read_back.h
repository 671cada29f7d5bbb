#pragma once

// Reads a written xlsx back for the tests: QuaZip for the zip, the sheet, shared strings and styles as XML.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace xlsx_read_back {

QByteArray entry(const QByteArray& zip, const QString& name);

struct Style {
    QString fill;      // "FFRRGGBB" of a solid fill, empty when none
    QString fontColor; // "FFRRGGBB", empty when the default
    double fontSize = 0;
    bool bold = false;
    QString hAlign, vAlign;   // as written ("center", "top", ...), empty when the default
    QString borderStyle;      // style of the left border ("thin"), empty when none
    QString borderColor;      // "FFRRGGBB"
    bool allSidesSame = true; // the four sides share style and colour
};

struct Cell {
    QString type; // "s" (shared string), "n" (number), "str", "inlineStr", or empty for a number
    QString text; // the string, or the number as written
    bool isNumber() const { return type.isEmpty() || type == QLatin1String("n"); }
    int style = 0;
};

struct Sheet {
    QString name;
    QMap<QString, Cell> cells; // "A1" → cell (blank styled cells included, text empty)
    QStringList merges;        // "A1:C3"
    QMap<int, double> widths;  // column (1-based) → width
    QString pane;              // topLeftCell of a frozen pane
    int lastRow = 0;
};

struct Book {
    QStringList sheetNames;
    int activeTab = 0;
    QList<Sheet> sheets;
    QList<Style> styles; // cellXfs
    const Style& style(const Cell& c) const { return styles.at(c.style); }
};

// Throws std::runtime_error when the bytes are not a workbook.
Book read(const QByteArray& xlsx);

} // namespace xlsx_read_back
