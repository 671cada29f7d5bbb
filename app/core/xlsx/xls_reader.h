#pragma once

#include "sheet_cells.h"

#include <QByteArray>

namespace xlsx {

// True when the bytes start with the compound-document signature of a BIFF (.xls) workbook.
bool looksLikeXls(const QByteArray& bytes);

// Streams the cells of an .xls workbook to `sink`. The BIFF reader runs in a child process of its own
// ("zorv-xls-reader", bounded in memory and time) that hands the rows over as lines of JSON, so a fault in
// it can never take the program down. Throws Unreadable when the file cannot be read.
void readXls(const QByteArray& bytes, RowSink& sink, const ReadLimits& limits);

// The reader itself, in this process. Used by the child. Throws Unreadable for a damaged file.
void readXlsDirect(const QByteArray& bytes, RowSink& sink, const ReadLimits& limits);
// The BIFF8 reader readXlsDirect runs (our own: every declared length is checked before it is used).
void readBiff(const QByteArray& bytes, RowSink& sink, const ReadLimits& limits);

// One row as the child writes it: {"s":sheet,"r":row,"c":[null | number | "text" | {"d":"date-time"} |
// true/false]}.
QByteArray xlsRowLine(int sheetIndex, std::int64_t rowIndex, const RowCells& cells);

} // namespace xlsx
