#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

// One cell as the readers hand it over: its kind and the raw value, no formatting applied.
struct CellValue {
    enum class Kind : std::uint8_t { none, text, number, dateTime, boolean };
    Kind kind = Kind::none;
    double number = 0;  // number, boolean (0/1)
    std::string text;   // text; date-time as "yyyy-MM-dd HH:mm:ss"
    // A text from the workbook's shared strings is not copied: its index in `table`.
    std::int32_t shared = -1;
    const std::vector<std::string>* table = nullptr;

    std::string_view textView() const { return shared >= 0 ? std::string_view((*table)[size_t(shared)]) : std::string_view(text); }
};

// A row's cells by column; `none` fills the gaps before the last cell with a value.
using RowCells = std::vector<CellValue>;

// Receives the rows of every sheet in workbook order, each sheet's rows in ascending order.
class RowSink {
public:
    virtual ~RowSink() = default;
    // Returns false to stop reading (the reader then ignores the rest of the file).
    virtual bool row(int sheetIndex, std::int64_t rowIndex, const RowCells& cells) = 0;
};

// Bounds for outside files, checked before and while reading.
struct ReadLimits {
    std::int64_t maxFileBytes = 100ll * 1024 * 1024;
    std::int64_t maxEntryBytes = 512ll * 1024 * 1024;
    std::int64_t maxTotalBytes = 1024ll * 1024 * 1024;
    std::int64_t maxRows = 200000;
    int maxColumns = 1024;
};

// "yyyy-MM-dd HH:mm:ss" of a broken-down date-time.
std::string formatDateTime(int year, int month, int day, int hour, int minute, double second);

} // namespace xlsx
