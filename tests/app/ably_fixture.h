#pragma once

// Ably "전체주문내역" workbooks written for the tests with libxlsxwriter; the number format 56 that Ably's
// export declares is put in afterwards with QuaZip (the writer numbers custom formats from 164).

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace ably_fixture {

// A cell: QString text, double number, or an invalid QVariant for no cell.
using Row = QList<QVariant>;

struct Sheet {
    QString name;
    QList<Row> rows;
};

struct Options {
    bool dateFormat = false;   // give the first column a custom date format (numFmtId 164)
    bool secondFormat = false; // and a second custom format (165) on the second column
};

QByteArray write(const QList<Sheet>& sheets, const Options& options = {});

// The 21 required columns and "배송메모", in the export's order.
QStringList standardHeader();
// A full data row for `header` with order number `orderNumber`; `overrides` replace cells by header.
Row standardRow(const QStringList& header, const QString& orderNumber,
                const QMap<QString, QVariant>& overrides = {});
Row headerRow(const QStringList& header);

// Reads an entry of a zip (inflated).
QByteArray entry(const QByteArray& zip, const QString& name);
// Rewrites one entry of a zip, recompressing everything (fixtures only).
QByteArray replaceEntry(const QByteArray& zip, const QString& name, const QByteArray& content);
// Declares the writer's 164 (and 165) formats as Ably does: 164 → 56 (and, with `keep164`, 165 → 56).
QByteArray withFormat56(const QByteArray& zip, bool keep164 = false);

// A zip written byte by byte, so a test can make it lie: each entry's data is deflated (or stored) as given,
// and its directory declares `declaredSize` / `crc` when they are set instead of the true ones.
struct RawEntry {
    QString name;
    QByteArray data;
    bool deflate = true;
    qint64 declaredSize = -1;
    qint64 crc = -1;
};
QByteArray rawZip(const QList<RawEntry>& entries);

// A minimal workbook of one sheet from hand-written parts: the shared strings, the sheet's <sheetData>
// content and the styles' <numFmts>/<cellXfs> content. `absoluteTargets` names the parts as openpyxl does
// ("/xl/worksheets/sheet1.xml").
struct HandWorkbook {
    QByteArray sharedStrings; // the <si> items; none: no shared-strings part
    QByteArray sheetData;     // the <row> elements
    QByteArray styles{};      // inside <styleSheet>; empty: no styles part
    QByteArray workbookPr{};  // e.g. R"(<workbookPr date1904="1"/>)"
    bool absoluteTargets = false;
};
QList<RawEntry> handWorkbookParts(const HandWorkbook& book);
QByteArray handWorkbook(const HandWorkbook& book);

} // namespace ably_fixture
