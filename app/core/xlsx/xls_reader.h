#pragma once

#include "sheet_cells.h"

#include <QByteArray>

namespace xlsx {

// True when the bytes start with the compound-document signature of a BIFF (.xls) workbook.
bool looksLikeXls(const QByteArray& bytes);

// Streams the cells of an .xls workbook to `sink` (through a temporary file: the reader opens paths).
// Throws std::runtime_error when the file cannot be read.
void readXls(const QByteArray& bytes, RowSink& sink, const ReadLimits& limits);

} // namespace xlsx
