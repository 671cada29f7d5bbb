#pragma once

#include "sheet_cells.h"

#include <string_view>

namespace xlsx {

// Streams the cells of an xlsx workbook to `sink`, row by row, without building a document.
// Throws what the reader throws for a file it refuses (std::exception with its text).
void readXlsx(std::string_view bytes, RowSink& sink, const ReadLimits& limits);

} // namespace xlsx
