#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QString>
#include <QVector>

namespace xlsx {

// Style of a cell. Colours are "#RRGGBB"; an empty colour, a size of 0 or an alignment of `none`
// leave the writer's default.
struct CellFormat {
    enum class HAlign { none, left, center, right };
    enum class VAlign { none, top, center, bottom };
    QString fill;
    QString fontColor;
    double fontSize = 0;
    bool bold = false;
    HAlign hAlign = HAlign::none;
    VAlign vAlign = VAlign::none;
    bool thinBorder = false; // thin line on all four sides
    QString borderColor;
};

// A workbook described in memory and encoded to xlsx bytes in one go. Rows and columns count from 0.
// Texts are always written as text cells: "=1+1" stays the three characters, never a formula.
//
// libxlsxwriter does the writing, in the child program "zorv-xlsx-writer": its bundled zip code and QuaZip
// (linked into this program for the Ably import) export the same symbols, so the two cannot share a
// process. encode() blocks until the child is done; call it off the UI thread.
class Workbook {
public:
    using Format = int; // index from addFormat; -1 = no format

    Format addFormat(const CellFormat& format);
    int addSheet(const QString& name); // the workbook starts without sheets
    void setActive(int sheet);         // the sheet shown when the file is opened
    void setColumnWidth(int sheet, int firstColumn, int lastColumn, double width);
    void freezePanes(int sheet, int row, int column);
    void writeString(int sheet, int row, int column, const QString& text, Format format = -1);
    void writeNumber(int sheet, int row, int column, double value, Format format = -1);
    void writeBlank(int sheet, int row, int column, Format format);
    // Merges the range and writes `text` into it; every cell of the range gets `format`.
    void mergeRange(int sheet, int firstRow, int firstColumn, int lastRow, int lastColumn,
                    const QString& text, Format format = -1);

    // The workbook as xlsx bytes. Throws std::runtime_error when it cannot be built.
    QByteArray encode() const;

    // The description the child reads (JSON); encode() sends it.
    QByteArray description() const;

private:
    struct Sheet {
        QString name;
        QJsonArray ops; // in call order
    };
    Sheet& sheet(int index);
    QVector<CellFormat> m_formats;
    QVector<Sheet> m_sheets;
    int m_active = -1;
};

// Writes a description (see Workbook::description) to `path` with libxlsxwriter; returns an error text, or
// an empty one on success. Only the child program links this.
QString writeDescription(const QByteArray& description, const QString& path);

} // namespace xlsx
