/*
 * Unpacks an xlsx file held in memory and turns its XML parts into plain values that tests can
 * compare. The workbook part gives the sheet names and their order; the shared strings and styles
 * are loaded next, because cells refer to both by index. Each sheet is then streamed once, and its
 * cells, merges, widths and pane are collected. A part that cannot be read comes back as empty
 * bytes, and only an empty workbook part is treated as an error.
 */
#include "xlsx_read_back.h"

#include <quazip.h>
#include <quazipfile.h>

#include <QBuffer>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <stdexcept>

namespace xlsx_read_back {

// Returns empty bytes when the archive does not open, the name is not in it or the entry cannot be
// opened, so a caller cannot tell these from an entry that is empty.
QByteArray entry(const QByteArray& zip, const QString& name) {
    // QBuffer wants a pointer to a byte array it may modify, hence the copy, which shares its data
    // with the original. The buffer is declared before the archive and the file, so it outlives
    // both.
    QByteArray copy = zip;
    QBuffer buffer(&copy);
    QuaZip in(&buffer);
    if (!in.open(QuaZip::mdUnzip) || !in.setCurrentFile(name))
        return {};
    QuaZipFile file(&in);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

namespace {

QString attr(const QXmlStreamReader& x, const char* name) {
    return x.attributes().value(QLatin1String(name)).toString();
}

// Returns one string per si element, in file order, because cells refer to them by position. Text
// split into several runs is joined: runs "ab" and "c" give "abc".
QStringList sharedStrings(const QByteArray& xml) {
    QStringList out;
    QXmlStreamReader x(xml);
    QString current;
    bool inSi = false;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement() && x.name() == QLatin1String("si")) {
            inSi = true;
            current.clear();
        } else if (x.isStartElement() && x.name() == QLatin1String("t") && inSi) {
            current += x.readElementText();
        } else if (x.isEndElement() && x.name() == QLatin1String("si")) {
            inSi = false;
            // Added even when empty, since a skipped entry would shift the index of each string
            // after it.
            out << current;
        }
    }
    return out;
}

// Gathers fonts, fills and borders into lists, then resolves each cell format against them by
// index. This works in one pass because the three tables come before cellXfs in the styles part.
QList<Style> styles(const QByteArray& xml) {
    struct Font {
        QString color;
        double size = 0;
        bool bold = false;
    };
    struct Border {
        QStringList styles, colors;
    };
    QList<Font> fonts;
    QList<QString> fills;
    QList<Border> borders;
    QList<Style> xfs;
    QXmlStreamReader x(xml);
    // The section is the table opened last, which tells a font's color element from a border's.
    // The side is set only while one of the four border sides is open.
    QString section, side;
    // Cell style numbers count the xf entries of cellXfs alone; those in cellStyleXfs must be
    // skipped or the numbers would be off.
    bool inCellXfs = false;
    while (!x.atEnd()) {
        x.readNext();
        const auto n = x.name();
        if (x.isStartElement()) {
            if (n == QLatin1String("fonts") || n == QLatin1String("fills") || n == QLatin1String("borders"))
                section = n.toString();
            else if (n == QLatin1String("cellXfs"))
                inCellXfs = true;
            else if (n == QLatin1String("font") && section == QLatin1String("fonts"))
                fonts.append(Font{});
            else if (n == QLatin1String("fill"))
                fills.append(QString());
            else if (n == QLatin1String("border"))
                borders.append(Border{});
            else if (section == QLatin1String("fonts") && n == QLatin1String("color") && !fonts.isEmpty())
                fonts.last().color = attr(x, "rgb");
            else if (section == QLatin1String("fonts") && n == QLatin1String("sz") && !fonts.isEmpty())
                fonts.last().size = attr(x, "val").toDouble();
            else if (section == QLatin1String("fonts") && n == QLatin1String("b") && !fonts.isEmpty())
                fonts.last().bold = true;
            else if (section == QLatin1String("fills") && n == QLatin1String("fgColor") && !fills.isEmpty())
                fills.last() = attr(x, "rgb");
            else if (section == QLatin1String("borders") && !borders.isEmpty() &&
                     (n == QLatin1String("left") || n == QLatin1String("right") ||
                      n == QLatin1String("top") || n == QLatin1String("bottom"))) {
                side = n.toString();
                // A style and an empty colour are added together, so the two lists stay the same
                // length even for a side without a color element.
                borders.last().styles << attr(x, "style");
                borders.last().colors << QString();
            } else if (section == QLatin1String("borders") && n == QLatin1String("color") &&
                       !side.isEmpty() && !borders.isEmpty()) {
                // The color element is nested in its side, so it belongs to the last entry. A
                // diagonal's colour is passed over because no side is open then.
                borders.last().colors.last() = attr(x, "rgb");
            } else if (inCellXfs && n == QLatin1String("xf")) {
                Style s;
                // An id outside the list yields a default Font instead of failing; fills and
                // borders are looked up the same way.
                const Font& f = fonts.value(attr(x, "fontId").toInt());
                s.fontColor = f.color;
                s.fontSize = f.size;
                s.bold = f.bold;
                s.fill = fills.value(attr(x, "fillId").toInt());
                const Border b = borders.value(attr(x, "borderId").toInt());
                if (!b.styles.isEmpty()) {
                    // The first side listed stands for the whole border, and the loop below clears
                    // allSidesSame as soon as another side differs in style or colour.
                    s.borderStyle = b.styles.first();
                    s.borderColor = b.colors.first();
                    for (int i = 0; i < b.styles.size(); ++i)
                        s.allSidesSame =
                            s.allSidesSame && b.styles[i] == s.borderStyle && b.colors[i] == s.borderColor;
                }
                // The position in this list is the number that a cell's s attribute refers to.
                xfs << s;
            } else if (inCellXfs && n == QLatin1String("alignment") && !xfs.isEmpty()) {
                // The alignment element is nested in its xf, which was added when it opened, so it
                // applies to the last one.
                xfs.last().hAlign = attr(x, "horizontal");
                xfs.last().vAlign = attr(x, "vertical");
            }
        } else if (x.isEndElement()) {
            if (n == QLatin1String("cellXfs"))
                inCellXfs = false;
            else if (n == QLatin1String("left") || n == QLatin1String("right") || n == QLatin1String("top") ||
                     n == QLatin1String("bottom"))
                side.clear();
        }
    }
    return xfs;
}

} // namespace

// Throws if the workbook part is missing or empty. Other parts that are missing only leave their
// share of the Book empty.
Book read(const QByteArray& xlsx) {
    Book book;
    const QByteArray workbook = entry(xlsx, QStringLiteral("xl/workbook.xml"));
    if (workbook.isEmpty())
        throw std::runtime_error("not a workbook");
    QXmlStreamReader w(workbook);
    while (!w.atEnd()) {
        w.readNext();
        if (w.isStartElement() && w.name() == QLatin1String("sheet"))
            book.sheetNames << attr(w, "name");
        else if (w.isStartElement() && w.name() == QLatin1String("workbookView"))
            book.activeTab = attr(w, "activeTab").toInt();
    }
    const QStringList strings = sharedStrings(entry(xlsx, QStringLiteral("xl/sharedStrings.xml")));
    book.styles = styles(entry(xlsx, QStringLiteral("xl/styles.xml")));
    for (int i = 0; i < book.sheetNames.size(); ++i) {
        Sheet sheet;
        sheet.name = book.sheetNames[i];
        // Sheets are matched to their files by position, the first name with sheet1.xml, so the
        // files have to be numbered in workbook order.
        QXmlStreamReader x(entry(xlsx, QStringLiteral("xl/worksheets/sheet%1.xml").arg(i + 1)));
        // Both describe the cell being read: they are set when c opens, filled by its children and
        // stored when it closes.
        QString ref;
        Cell cell;
        while (!x.atEnd()) {
            x.readNext();
            if (x.isStartElement()) {
                const auto n = x.name();
                if (n == QLatin1String("c")) {
                    ref = attr(x, "r");
                    // A cell without an s attribute gets style 0, the first cell format.
                    cell = Cell{attr(x, "t"), {}, attr(x, "s").toInt()};
                    static const QRegularExpression digits(QStringLiteral("\\d+$"));
                    // Takes the row from the end of the reference, so "C12" gives 12. Blank cells
                    // count too, as this happens before any content is seen.
                    sheet.lastRow = qMax(sheet.lastRow, digits.match(ref).captured().toInt());
                } else if (n == QLatin1String("v") || n == QLatin1String("t")) {
                    const QString v = x.readElementText();
                    // For type "s" the value is an index into the shared strings, so 3 means the
                    // fourth one; an index out of range gives an empty text. Other types keep
                    // their text as written.
                    cell.text = cell.type == QLatin1String("s") ? strings.value(v.toInt()) : v;
                } else if (n == QLatin1String("mergeCell")) {
                    sheet.merges << attr(x, "ref");
                } else if (n == QLatin1String("col")) {
                    // One col element can cover a run of columns, both ends included: min 2 and
                    // max 3 fill widths 2 and 3.
                    for (int c = attr(x, "min").toInt(); c <= attr(x, "max").toInt(); ++c)
                        sheet.widths[c] = attr(x, "width").toDouble();
                } else if (n == QLatin1String("pane")) {
                    sheet.pane = attr(x, "topLeftCell");
                }
            } else if (x.isEndElement() && x.name() == QLatin1String("c")) {
                // Stored on the closing tag, so a cell with only a style and no value is kept as
                // well.
                sheet.cells[ref] = cell;
            }
        }
        book.sheets << sheet;
    }
    return book;
}

} // namespace xlsx_read_back
