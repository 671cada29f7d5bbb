#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

// The workbook's shared strings, end to end in one buffer: one allocation for all of them, not one each.
class StringTable {
public:
    size_t size() const { return m_ends.size(); }
    std::string_view at(size_t i) const {
        const size_t begin = i == 0 ? 0 : m_ends[i - 1];
        return std::string_view(m_bytes).substr(begin, m_ends[i] - begin);
    }
    // The buffer the next string is written to; `commit` ends it.
    std::string& buffer() { return m_bytes; }
    size_t commit() {
        m_ends.push_back(m_bytes.size());
        return m_ends.size() - 1;
    }

private:
    std::string m_bytes;
    std::vector<size_t> m_ends;
};

// One cell as the readers hand it over: its kind and the raw value, no formatting applied.
struct CellValue {
    enum class Kind : std::uint8_t { none, text, number, dateTime, boolean };
    Kind kind = Kind::none;
    double number = 0; // number, boolean (0/1)
    std::string text;  // text; date-time as "yyyy-MM-dd HH:mm:ss"
    // A text from the workbook's shared strings is not copied: its index in `table`.
    std::int32_t shared = -1;
    const StringTable* table = nullptr;

    std::string_view textView() const {
        return shared >= 0 ? table->at(size_t(shared)) : std::string_view(text);
    }
};

// A row's cells by column; `none` fills the gaps before the last cell with a value.
using RowCells = std::vector<CellValue>;

// Receives the rows of every sheet in workbook order, each sheet's rows in ascending order.
class RowSink {
public:
    virtual ~RowSink() = default;
    // Returns false to stop reading (the reader then ignores the rest of the file).
    virtual bool row(int sheetIndex, std::int64_t rowIndex, const RowCells& cells) = 0;
    // No more rows; the shared strings that cells point into stay valid until this returns. Called on every
    // way out of the reader, also when it throws.
    virtual void end() {}
};

// Bounds for outside files, checked before and while reading.
struct ReadLimits {
    std::int64_t maxFileBytes = 100ll * 1024 * 1024;
    std::int64_t maxEntryBytes = 512ll * 1024 * 1024;
    std::int64_t maxTotalBytes = 1024ll * 1024 * 1024;
    std::int64_t maxRows = 200000;
    int maxColumns = 1024;
};

// A file the readers cannot read: not a spreadsheet, or a damaged one. The text is for the log; the user is
// told in general words.
struct Unreadable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A file that is sound but beyond the limits; the text is for the user.
struct TooLarge : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// "yyyy-MM-dd HH:mm:ss" of a broken-down date-time.
std::string formatDateTime(int year, int month, int day, int hour, int minute, double second);

// Number formats that show a date or a time: built-in ones by id (ECMA-376 and the East Asian ids), custom
// ones by their format code.
bool isBuiltInDateFormat(int id);
bool isDateFormatCode(std::string_view code);
// A serial date-time of the 1900 (or 1904) system as "yyyy-MM-dd HH:mm:ss", rounded to the nearest
// second; false for a value no date has.
bool serialToText(double serial, bool date1904, std::string& out);

} // namespace xlsx
