#pragma once

#include "sheet_cells.h"

#include <QByteArray>

namespace xlsx {

// True when the bytes start with the compound-document signature of a BIFF (.xls) workbook.
bool looksLikeXls(const QByteArray& bytes);

// Streams the cells of an .xls workbook to `sink`. The BIFF reader is not safe against hostile files (it
// overruns its buffers on some damaged ones), so it runs in a child process of its own ("zorv-xls-reader",
// bounded in memory and time) that hands the rows over as lines of JSON. Throws std::runtime_error when the
// file cannot be read.
void readXls(const QByteArray& bytes, RowSink& sink, const ReadLimits& limits);

// The reader itself, in this process (through a temporary file: it opens paths). Used by the child.
void readXlsDirect(const QByteArray& bytes, RowSink& sink, const ReadLimits& limits);

// One row as the child writes it: {"s":sheet,"r":row,"c":[null | number | "text" | {"d":"date-time"} | true/false]}.
QByteArray xlsRowLine(int sheetIndex, std::int64_t rowIndex, const RowCells& cells);

} // namespace xlsx
