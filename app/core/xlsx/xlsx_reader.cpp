#include "xlsx_reader.h"

#include <orcus/orcus_xlsx.hpp>
#include <orcus/spreadsheet/import_interface.hpp>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ss = orcus::spreadsheet;

namespace xlsx {

std::string formatDateTime(int year, int month, int day, int hour, int minute, double second)
{
    char buffer[64];
    const int whole = int(std::floor(second + 1e-9));
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute,
                  std::max(0, std::min(whole, 59)));
    return buffer;
}

namespace {

class Factory;

// Spreadsheet text escapes characters XML cannot carry as "_xHHHH_" (a carriage return is "_x000D_").
void appendUnescaped(std::string& out, std::string_view s)
{
    if (s.find("_x") == std::string_view::npos) {
        out.append(s);
        return;
    }
    for (size_t i = 0; i < s.size();) {
        if (s[i] == '_' && i + 6 < s.size() && s[i + 1] == 'x' && s[i + 6] == '_') {
            unsigned code = 0;
            const auto [end, ec] = std::from_chars(s.data() + i + 2, s.data() + i + 6, code, 16);
            if (ec == std::errc() && end == s.data() + i + 6) {
                if (code < 0x80) {
                    out.push_back(char(code));
                } else if (code < 0x800) {
                    out.push_back(char(0xC0 | (code >> 6)));
                    out.push_back(char(0x80 | (code & 0x3F)));
                } else {
                    out.push_back(char(0xE0 | (code >> 12)));
                    out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
                    out.push_back(char(0x80 | (code & 0x3F)));
                }
                i += 7;
                continue;
            }
        }
        out.push_back(s[i++]);
    }
}

std::string unescapeText(std::string_view s)
{
    std::string out;
    appendUnescaped(out, s);
    return out;
}

class SharedStrings final : public ss::iface::import_shared_strings {
public:
    StringTable strings;
    // Set once rows have been handed on: their cells point into the table, which must not move any more.
    bool frozen = false;

    size_t append(std::string_view s) override
    {
        checkOpen();
        appendUnescaped(strings.buffer(), s);
        return strings.commit();
    }
    size_t add(std::string_view s) override { return append(s); }
    void set_segment_font(size_t) override {}
    void set_segment_bold(bool) override {}
    void set_segment_italic(bool) override {}
    void set_segment_font_name(std::string_view) override {}
    void set_segment_font_size(double) override {}
    void set_segment_font_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t) override {}
    void append_segment(std::string_view s) override { m_segments.append(s); }
    size_t commit_segments() override
    {
        checkOpen();
        appendUnescaped(strings.buffer(), m_segments);
        m_segments.clear();
        return strings.commit();
    }

private:
    void checkOpen() const
    {
        if (frozen)
            throw std::runtime_error("xlsx: shared strings after the sheets");
    }

    std::string m_segments;
};

// Gathers the cells of the row being read; a cell of another row or sheet hands the finished row on.
class RowAssembler {
public:
    RowAssembler(RowSink& sink, SharedStrings& strings, const ReadLimits& limits)
        : m_sink(sink), m_strings(strings), m_limits(limits)
    {
    }

    bool stopped() const { return m_stopped; }

    CellValue* cell(int sheet, ss::row_t row, ss::col_t col)
    {
        if (m_stopped || row < 0 || col < 0)
            return nullptr;
        if (sheet != m_sheet || row != m_row) {
            flush();
            if (m_stopped)
                return nullptr;
            if (sheet != m_sheet)
                m_rowsInSheet = 0;
            m_sheet = sheet;
            m_row = row;
            if (++m_rowsInSheet > m_limits.maxRows)
                throw std::runtime_error("too many rows (more than " + std::to_string(m_limits.maxRows) + ")");
        }
        if (col >= m_limits.maxColumns)
            return nullptr; // far beyond any header: ignored
        if (size_t(col) >= m_cells.size())
            m_cells.resize(size_t(col) + 1);
        return &m_cells[size_t(col)];
    }

    void sharedString(int sheet, ss::row_t row, ss::col_t col, size_t index)
    {
        if (CellValue* c = cell(sheet, row, col)) {
            // Shared strings come before the sheets; an index out of range is a damaged file.
            if (index >= m_strings.strings.size() || index > size_t(INT32_MAX))
                throw std::runtime_error("shared string index out of range");
            c->kind = CellValue::Kind::text;
            c->shared = std::int32_t(index);
            c->table = &m_strings.strings;
        }
    }

    void flush()
    {
        if (m_sheet < 0 || m_cells.empty() || m_stopped) {
            m_cells.clear();
            return;
        }
        m_strings.frozen = true;
        if (!m_sink.row(m_sheet, m_row, m_cells))
            m_stopped = true;
        m_cells.clear();
    }

private:
    RowSink& m_sink;
    SharedStrings& m_strings;
    const ReadLimits& m_limits;
    int m_sheet = -1;
    ss::row_t m_row = -1;
    std::int64_t m_rowsInSheet = 0;
    RowCells m_cells;
    bool m_stopped = false;
};

// A formula cell is read by its cached result.
class Formula final : public ss::iface::import_formula {
public:
    Formula(RowAssembler& rows, int sheet) : m_rows(rows), m_sheet(sheet) {}

    void set_position(ss::row_t row, ss::col_t col) override
    {
        m_row = row;
        m_col = col;
        m_result = CellValue{};
    }
    void set_formula(ss::formula_grammar_t, std::string_view) override {}
    void set_shared_formula_index(size_t) override {}
    void set_result_string(std::string_view value) override
    {
        m_result.kind = CellValue::Kind::text;
        m_result.text = value;
    }
    void set_result_value(double value) override
    {
        m_result.kind = CellValue::Kind::number;
        m_result.number = value;
    }
    void set_result_bool(bool value) override
    {
        m_result.kind = CellValue::Kind::boolean;
        m_result.number = value ? 1 : 0;
    }
    void set_result_empty() override { m_result = CellValue{}; }
    void commit() override
    {
        if (m_result.kind == CellValue::Kind::none)
            return;
        if (CellValue* c = m_rows.cell(m_sheet, m_row, m_col))
            *c = std::move(m_result);
    }

private:
    RowAssembler& m_rows;
    int m_sheet;
    ss::row_t m_row = 0;
    ss::col_t m_col = 0;
    CellValue m_result;
};

class Sheet final : public ss::iface::import_sheet {
public:
    Sheet(RowAssembler& rows, int index) : m_rows(rows), m_index(index), m_formula(rows, index) {}

    ss::iface::import_formula* get_formula() override { return &m_formula; }

    void set_auto(ss::row_t row, ss::col_t col, std::string_view s) override
    {
        if (CellValue* c = m_rows.cell(m_index, row, col)) {
            c->kind = CellValue::Kind::text;
            c->text = unescapeText(s);
        }
    }
    void set_string(ss::row_t row, ss::col_t col, ss::string_id_t sindex) override
    {
        m_rows.sharedString(m_index, row, col, sindex);
    }
    void set_value(ss::row_t row, ss::col_t col, double value) override
    {
        if (CellValue* c = m_rows.cell(m_index, row, col)) {
            c->kind = CellValue::Kind::number;
            c->number = value;
        }
    }
    void set_bool(ss::row_t row, ss::col_t col, bool value) override
    {
        if (CellValue* c = m_rows.cell(m_index, row, col)) {
            c->kind = CellValue::Kind::boolean;
            c->number = value ? 1 : 0;
        }
    }
    void set_date_time(ss::row_t row, ss::col_t col, int year, int month, int day, int hour, int minute,
                       double second) override
    {
        if (CellValue* c = m_rows.cell(m_index, row, col)) {
            c->kind = CellValue::Kind::dateTime;
            c->text = formatDateTime(year, month, day, hour, minute, second);
        }
    }
    void set_format(ss::row_t, ss::col_t, size_t) override {}
    void set_format(ss::row_t, ss::col_t, ss::row_t, ss::col_t, size_t) override {}
    void fill_down_cells(ss::row_t, ss::col_t, ss::row_t) override {}
    ss::range_size_t get_sheet_size() const override
    {
        ss::range_size_t size;
        size.rows = 1048576;
        size.columns = 16384;
        return size;
    }

private:
    RowAssembler& m_rows;
    int m_index;
    Formula m_formula;
};

// Cell references in A1 form ("B12", "$B$12", "A1:V20001"), all the reader asks of a resolver here.
class Resolver final : public ss::iface::import_reference_resolver {
public:
    ss::src_address_t resolve_address(std::string_view address) override
    {
        ss::src_address_t out{0, 0, 0};
        size_t i = 0;
        if (i < address.size() && address[i] == '$')
            ++i;
        long col = 0;
        size_t letters = 0;
        while (i < address.size() && ((address[i] >= 'A' && address[i] <= 'Z') || (address[i] >= 'a' && address[i] <= 'z'))) {
            col = col * 26 + ((address[i] | 0x20) - 'a' + 1);
            if (col > 16384)
                throw std::runtime_error("invalid cell reference");
            ++i;
            ++letters;
        }
        if (i < address.size() && address[i] == '$')
            ++i;
        long row = 0;
        size_t digits = 0;
        while (i < address.size() && address[i] >= '0' && address[i] <= '9') {
            row = row * 10 + (address[i] - '0');
            if (row > 1048576)
                throw std::runtime_error("invalid cell reference");
            ++i;
            ++digits;
        }
        if (letters == 0 || digits == 0 || row == 0 || i != address.size())
            throw std::runtime_error("invalid cell reference");
        out.row = ss::row_t(row - 1);
        out.column = ss::col_t(col - 1);
        return out;
    }

    ss::src_range_t resolve_range(std::string_view range) override
    {
        const size_t colon = range.find(':');
        ss::src_range_t out;
        out.first = resolve_address(range.substr(0, colon));
        out.last = colon == std::string_view::npos ? out.first : resolve_address(range.substr(colon + 1));
        return out;
    }
};

class Factory final : public ss::iface::import_factory {
public:
    ss::iface::import_reference_resolver* get_reference_resolver(ss::formula_ref_context_t) override
    {
        return &m_resolver;
    }

    Factory(RowSink& sink, const ReadLimits& limits) : m_rows(sink, m_strings, limits) {}

    ss::iface::import_shared_strings* get_shared_strings() override { return &m_strings; }

    ss::iface::import_sheet* append_sheet(ss::sheet_t sheetIndex, std::string_view name) override
    {
        m_sheets.push_back(std::make_unique<Sheet>(m_rows, int(sheetIndex)));
        m_names.emplace_back(name);
        return m_sheets.back().get();
    }
    ss::iface::import_sheet* get_sheet(std::string_view name) override
    {
        for (size_t i = 0; i < m_names.size(); ++i)
            if (m_names[i] == name)
                return m_sheets[i].get();
        return nullptr;
    }
    ss::iface::import_sheet* get_sheet(ss::sheet_t sheetIndex) override
    {
        if (sheetIndex < 0 || size_t(sheetIndex) >= m_sheets.size())
            return nullptr;
        return m_sheets[size_t(sheetIndex)].get();
    }
    void finalize() override { m_rows.flush(); }

    void flush() { m_rows.flush(); }

private:
    SharedStrings m_strings;
    Resolver m_resolver;
    RowAssembler m_rows;
    std::vector<std::unique_ptr<Sheet>> m_sheets;
    std::vector<std::string> m_names;
};

} // namespace

void readXlsx(std::string_view bytes, RowSink& sink, const ReadLimits& limits)
{
    Factory factory(sink, limits);
    // Declared after the factory, so the sink is done with the shared strings before they go.
    struct EndGuard {
        RowSink& sink;
        ~EndGuard() { sink.end(); }
    } endGuard{sink};
    orcus::orcus_xlsx reader(&factory);
    try {
        reader.read_stream(bytes);
    } catch (const std::exception& e) {
        // The reader's zip errors carry no text.
        const std::string what = e.what();
        throw std::runtime_error(what.empty() ? std::string("xlsx: not a readable xlsx (zip) file") : what);
    }
    factory.flush(); // in case the reader did not finalise
}

} // namespace xlsx
