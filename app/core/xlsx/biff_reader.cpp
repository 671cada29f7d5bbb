// Excel 97–2003 workbooks (BIFF8 inside a compound file), read without a library: every length and offset
// the file declares is checked against what is there before it is used.
#include "xls_reader.h"

#include "xml_scan.h"

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace xlsx {

namespace {

[[noreturn]] void damaged(const char* what) {
    throw Unreadable(std::string("xls: ") + what);
}

// Reads two bytes low byte first, whatever the alignment or the host's byte order: 09 08 gives
// 0x0809. A read past the end of the view throws instead of returning a partial value.
std::uint16_t u16(std::string_view s, size_t at) {
    if (at + 2 > s.size())
        damaged("record cut short");
    return std::uint16_t(std::uint8_t(s[at]) | std::uint8_t(s[at + 1]) << 8);
}

std::uint32_t u32(std::string_view s, size_t at) {
    return std::uint32_t(u16(s, at)) | std::uint32_t(u16(s, at + 2)) << 16;
}

// The regular end mark of a FAT or mini FAT chain. Other reserved values are not accepted as an
// end: they fall outside the table, and `chain` reports damage.
constexpr std::uint32_t endOfChain = 0xFFFFFFFE;

// The compound file's one stream we need: "Workbook" (or "Book").
class CompoundFile {
public:
    // Works from the header to the stream in steps that depend on each other: list of FAT sectors,
    // FAT, directory, then the workbook's own chain. Either it throws or `workbook` holds exactly
    // the declared number of bytes.
    explicit CompoundFile(const QByteArray& bytes)
        : m_b(bytes.constData(), size_t(bytes.size())) {
        // 512 bytes also cover every fixed header field read below; the last FAT slot ends at 76 +
        // 4 * 109 = 512.
        if (m_b.size() < 512 || std::memcmp(m_b.data(), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) != 0)
            damaged("not a compound file");
        const std::uint16_t shift = u16(m_b, 30);
        if (shift != 9 && shift != 12)
            damaged("bad sector size");
        m_sector = size_t(1) << shift;
        // 6 means mini sectors of 64 bytes, the size the mini stream code below has written in as
        // a constant.
        if (u16(m_b, 32) != 6)
            damaged("bad mini sector size");
        m_sectors = (m_b.size() + m_sector - 1) / m_sector; // an upper bound on any chain

        // The FAT's own sectors: 109 in the header, then the DIFAT chain.
        std::vector<std::uint32_t> fatSectors;
        const std::uint32_t fatCount = u32(m_b, 44);
        // Checked before the list is filled, so a huge declared count cannot drive the loops
        // below.
        if (fatCount > m_sectors)
            damaged("too many FAT sectors");
        for (size_t i = 0; i < 109 && fatSectors.size() < fatCount; ++i)
            fatSectors.push_back(u32(m_b, 76 + 4 * i));
        std::uint32_t difat = u32(m_b, 68);
        // Values from 0xFFFFFFFA up are reserved marks, not sector ids, so the end mark stops the
        // loop. The guard ends a chain that points back into itself.
        for (size_t guard = 0; fatSectors.size() < fatCount && difat < 0xFFFFFFFA; ++guard) {
            if (guard > m_sectors)
                damaged("DIFAT loops");
            const std::string s = sector(difat);
            // The last four bytes are the link to the next DIFAT sector and must not be taken as
            // an entry: a 512-byte sector gives 127 entries, then the link.
            for (size_t i = 0; i + 4 < m_sector && fatSectors.size() < fatCount; i += 4)
                fatSectors.push_back(u32(s, i));
            difat = u32(s, m_sector - 4);
        }
        // The position in `m_fat` is the sector id that `chain` looks up, so the FAT sectors must
        // be appended in the order listed. One of 512 bytes covers 128 ids.
        for (std::uint32_t id : fatSectors) {
            const std::string s = sector(id);
            for (size_t i = 0; i < m_sector; i += 4)
                m_fat.push_back(u32(s, i));
        }

        // No length is taken for the directory, so its chain is followed to the end mark.
        const std::string directory =
            chain(m_fat, u32(m_b, 48), [this](std::uint32_t id) { return sector(id); }, SIZE_MAX);
        const std::uint32_t miniCutoff = u32(m_b, 56);
        std::string root;
        for (size_t at = 0; at + 128 <= directory.size(); at += 128) {
            const std::uint8_t type = std::uint8_t(directory[at + 66]);
            // The name field has 64 bytes; the clamp keeps a larger declared length from running
            // into the rest of the entry.
            const size_t nameBytes = std::min<size_t>(u16(directory, at + 64), 64);
            std::string name;
            // Keeps the low byte of each UTF-16 unit, drops the terminating zero and lowers ASCII
            // letters, so "Workbook" compares as "workbook".
            for (size_t i = 0; i + 1 < nameBytes; i += 2)
                if (const char c = directory[at + i]; c)
                    name.push_back(char(c | (c >= 'A' && c <= 'Z' ? 0x20 : 0)));
            const std::uint32_t start = u32(directory, at + 116);
            const std::uint64_t size = std::uint64_t(u32(directory, at + 120));
            // The root entry's chain holds the mini stream, the container that small streams are
            // cut from. It has to be the first entry, so it is loaded before a small workbook
            // needs it.
            if (type == 5 && at == 0)
                root = chain(m_fat, start, [this](std::uint32_t id) { return sector(id); }, size_t(size));
            // The first matching stream that is not empty wins; an empty one leaves the size at 0
            // and the search goes on.
            if (type == 2 && (name == "workbook" || name == "book") && m_workbookSize == 0) {
                m_workbookStart = start;
                m_workbookSize = size;
            }
        }
        if (m_workbookSize == 0)
            damaged("no workbook stream");
        if (m_workbookSize > m_b.size())
            damaged("workbook stream larger than the file");
        // Streams below the cutoff lie in the mini stream and are chained by the mini FAT. Their
        // start is a mini sector id, which would point at the wrong data if looked up in the main
        // FAT.
        if (m_workbookSize < miniCutoff) {
            std::vector<std::uint32_t> miniFat;
            const std::string table =
                chain(m_fat, u32(m_b, 60), [this](std::uint32_t id) { return sector(id); }, SIZE_MAX);
            for (size_t i = 0; i + 4 <= table.size(); i += 4)
                miniFat.push_back(u32(table, i));
            workbook = chain(
                miniFat, m_workbookStart,
                [&root](std::uint32_t id) {
                    // Mini sector 3 is bytes 192 to 255 of the root's data. Widening the id before
                    // adding 1 keeps the sum from wrapping at 32 bits.
                    if ((size_t(id) + 1) * 64 > root.size())
                        damaged("mini sector outside the mini stream");
                    return root.substr(size_t(id) * 64, 64);
                },
                size_t(m_workbookSize));
        } else {
            workbook = chain(
                m_fat, m_workbookStart, [this](std::uint32_t id) { return sector(id); },
                size_t(m_workbookSize));
        }
        // A chain may end before the declared size is reached, which is damage. Otherwise the
        // padding of the last sector is cut off: 5000 bytes in 512-byte sectors arrive as 5120.
        if (workbook.size() < m_workbookSize)
            damaged("workbook stream cut short");
        workbook.resize(size_t(m_workbookSize));
    }

    std::string workbook;

private:
    // The header takes the place of one whole sector, hence the + 1: with 512-byte sectors, id 0
    // starts at byte 512 and id 1 at 1024.
    std::string sector(std::uint32_t id) const {
        const size_t at = (size_t(id) + 1) * m_sector;
        if (id >= 0xFFFFFFFA || at >= m_b.size())
            damaged("sector outside the file");
        return std::string(m_b.substr(at, m_sector)); // the last sector may be short in a trimmed file
    }

    // Follows a chain from `start`, gathering at most `limit` bytes; a loop or a link outside the table is
    // damage.
    template <class Read>
    std::string chain(const std::vector<std::uint32_t>& table, std::uint32_t start, Read read,
                      size_t limit) const {
        std::string out;
        std::uint32_t id = start;
        // The limit is tested between sectors, so the result can be longer than `limit` by part of
        // a sector and the caller trims it. A chain without a loop visits each table entry at most
        // once, so more steps than entries prove a loop.
        for (size_t steps = 0; id != endOfChain && out.size() < limit; ++steps) {
            if (steps > table.size() || id >= table.size())
                damaged("broken sector chain");
            out += read(id);
            id = table[id];
        }
        return out;
    }

    std::string_view m_b;
    size_t m_sector = 512;
    size_t m_sectors = 0;
    std::vector<std::uint32_t> m_fat;
    std::uint32_t m_workbookStart = 0;
    std::uint64_t m_workbookSize = 0;
};

// Characters of a BIFF8 string: "compressed" ones are the low bytes of UTF-16 code units.
void appendChars(std::string& out, const std::string& s, size_t at, size_t count, bool wide) {
    if (at + count * (wide ? 2 : 1) > s.size())
        damaged("string cut short");
    for (size_t i = 0; i < count; ++i) {
        unsigned unit = wide ? u16(s, at + 2 * i) : std::uint8_t(s[at + i]);
        // Joins a surrogate pair into one code point and steps over its second half: D83D DE00
        // becomes 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (wide && unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count) {
            const unsigned low = u16(s, at + 2 * (i + 1));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        xml::appendUtf8(out, unit);
    }
}

// A record's payload with the CONTINUE records that follow it, and where each of them began: a string
// split there starts its remaining characters with a new flags byte.
struct Continued {
    std::string data;
    // Offsets into `data`, in ascending order, which `nextBreak` relies on. The record headers are
    // not part of `data`.
    std::vector<size_t> breaks;
};

// Reads through the joined payload. Only the characters in `richString` need to care about breaks.
// It keeps a reference, so the `Continued` must outlive it.
class Cursor {
public:
    explicit Cursor(const Continued& c)
        : m_c(c) {}

    size_t pos = 0;

    bool atEnd() const { return pos >= m_c.data.size(); }
    std::uint8_t byte() {
        if (pos >= m_c.data.size())
            damaged("string table cut short");
        return std::uint8_t(m_c.data[pos++]);
    }
    std::uint16_t word() {
        const std::uint16_t v = u16(m_c.data, pos);
        pos += 2;
        return v;
    }
    std::uint32_t dword() {
        const std::uint32_t v = u32(m_c.data, pos);
        pos += 4;
        return v;
    }
    void skip(size_t n) {
        // Compares with what is left instead of adding to `pos`, so a huge declared size cannot
        // overflow the sum.
        if (n > m_c.data.size() - std::min(pos, m_c.data.size()))
            damaged("string table cut short");
        pos += n;
    }

    // The next break after the cursor, or the end.
    size_t nextBreak() const {
        for (size_t b : m_c.breaks)
            if (b > pos)
                return b;
        return m_c.data.size();
    }

    // An XLUnicodeRichExtendedString of the shared-string table.
    std::string richString() {
        const size_t count = word();
        const std::uint8_t flags = byte();
        bool wide = flags & 0x01;
        const size_t runs = (flags & 0x08) ? word() : 0;
        const size_t ext = (flags & 0x04) ? dword() : 0;
        std::string out;
        size_t left = count;
        while (left > 0) {
            // Takes what fits before the next break, then goes on after it. With 10 one-byte
            // characters and 4 bytes before the break, 4 are taken and 6 remain for the next
            // record.
            const size_t room = (nextBreak() - pos) / (wide ? 2 : 1);
            const size_t take = std::min(left, room);
            appendChars(out, m_c.data, pos, take, wide);
            pos += take * (wide ? 2 : 1);
            left -= take;
            if (left > 0) {
                // No character fits although bytes remain before the break: a two-byte character
                // has been cut in half.
                if (take == 0 && nextBreak() != pos)
                    damaged("string split inside a character");
                if (atEnd())
                    damaged("string table cut short");
                // The width can change here, so the rest of one string may be stored in two-byte
                // units after a one-byte start.
                wide = byte() & 0x01; // the continuation's own flags
            }
        }
        // Formatting runs take four bytes each; neither they nor the extension data affect the
        // text.
        skip(runs * 4);
        skip(ext);
        return out;
    }

private:
    const Continued& m_c;
};

// Built-in formats are known by id; custom ones by their code.
struct Formats {
    std::map<std::uint16_t, bool> custom;
    // Format id by XF index. Cells refer to an XF by its position, so the records must be added in
    // file order, none left out.
    std::vector<std::uint16_t> xfFormat;
    bool date1904 = false;

    // A custom code overrides the built-in meaning of the same id. An XF index outside the table
    // counts as no date, so the cell stays a plain number.
    bool isDate(std::uint16_t xf) const {
        if (xf >= xfFormat.size())
            return false;
        const std::uint16_t id = xfFormat[xf];
        const auto found = custom.find(id);
        return found != custom.end() ? found->second : isBuiltInDateFormat(id);
    }
};

// XLUnicodeString with a 16-bit length (LABEL, STRING, FORMAT).
std::string unicodeString(const std::string& s, size_t at) {
    const size_t count = u16(s, at);
    // An empty string is accepted without its flags byte, so this comes before the check for that
    // byte.
    if (count == 0)
        return {};
    if (at + 2 >= s.size())
        damaged("string cut short");
    const bool wide = std::uint8_t(s[at + 2]) & 0x01;
    std::string out;
    appendChars(out, s, at + 3, count, wide);
    return out;
}

// Unpacks a number squeezed into 32 bits: bit 1 selects integer or floating point, bit 0 a
// division by 100. For 123.45 stored as an integer, 12345 * 4 + 3 = 49383 gives 12345 / 100.
double rkValue(std::uint32_t rk) {
    double v;
    if (rk & 0x02) {
        // The cast to signed comes before the shift so that negative values keep their sign:
        // 0xFFFFFFFE gives -1.
        v = double(std::int32_t(rk) >> 2);
    } else {
        // The other 30 bits are the top of a double whose remaining bits are zero: 0x3FF00000
        // gives 1.0.
        const std::uint64_t bits = std::uint64_t(rk & 0xFFFFFFFC) << 32;
        std::memcpy(&v, &bits, sizeof v);
    }
    return (rk & 0x01) ? v / 100 : v;
}

// Reads the stream in two passes: first the workbook-wide records (date system, formats, strings,
// sheet list), then each worksheet at its listed offset. Cells refer to strings and formats by
// index, so the first pass must be complete before a sheet is read. Stream, sink and limits are
// held by reference and must outlive the object.
class Biff {
public:
    Biff(const std::string& stream, RowSink& sink, const ReadLimits& limits)
        : m_s(stream)
        , m_sink(sink)
        , m_limits(limits) {}

    void read() {
        struct Sheet {
            std::uint32_t offset;
            bool worksheet;
        };
        std::vector<Sheet> sheets;
        size_t at = 0;
        bool first = true;
        while (true) {
            const auto [type, length] = header(at);
            const size_t body = at + 4;
            if (first) {
                if (type != 0x0809 || u16(m_s, body) != 0x0600)
                    damaged("not an Excel 97 or later workbook");
                first = false;
            }
            switch (type) {
            case 0x0022:
                m_formats.date1904 = u16(m_s, body) == 1;
                break;
            case 0x041E: {
                const std::uint16_t id = u16(m_s, body);
                // Decodes from a copy of this one record, so a wrong string length is caught at
                // the record's end and not at the stream's.
                m_formats.custom[id] = isDateFormatCode(unicodeString(record(body, length), 2));
                break;
            }
            case 0x00E0:
                m_formats.xfFormat.push_back(u16(m_s, body + 2));
                break;
            case 0x0085:
                // Other sheet kinds are listed too, though not read, so that the index given to
                // the sink counts every listed sheet: a worksheet after a worksheet and a chart
                // gets index 2.
                sheets.push_back({u32(m_s, body), m_s.size() > body + 5 && m_s[body + 5] == 0});
                break;
            case 0x00FC:
                // Takes the position of the record header, because it reads the CONTINUE records
                // that follow as well. This loop then passes over those as unknown types.
                readStrings(at);
                break;
            default:
                break;
            }
            at = body + length;
            // Stands outside the switch, where `break` leaves the loop. A stream without this end
            // record runs into the check in `header` and is damage.
            if (type == 0x000A)
                break;
        }
        for (size_t i = 0; i < sheets.size(); ++i)
            if (sheets[i].worksheet && !readSheet(sheets[i].offset, int(i)))
                return;
    }

private:
    // Guarantees that the whole payload lies inside the stream, so callers may step to the next
    // record by the returned length.
    std::pair<std::uint16_t, std::uint16_t> header(size_t at) const {
        if (at + 4 > m_s.size())
            damaged("record cut short");
        const std::uint16_t length = u16(m_s, at + 2);
        if (at + 4 + length > m_s.size())
            damaged("record cut short");
        return {u16(m_s, at), length};
    }

    std::string record(size_t body, size_t length) const { return m_s.substr(body, length); }

    void readStrings(size_t at) {
        Continued c;
        auto [type, length] = header(at);
        c.data = record(at + 4, length);
        at += 4 + length;
        while (at + 4 <= m_s.size()) {
            std::tie(type, length) = header(at);
            if (type != 0x003C)
                break;
            c.breaks.push_back(c.data.size());
            c.data += record(at + 4, length);
            at += 4 + length;
        }
        Cursor cursor(c);
        cursor.skip(4);
        const std::uint32_t unique = cursor.dword();
        // The declared count is not trusted for allocation. A table that ends early is accepted
        // here; a cell pointing at a string it lacks is refused in `readSheet`.
        for (std::uint32_t i = 0; i < unique && !cursor.atEnd(); ++i)
            m_strings.push_back(cursor.richString());
    }

    // Makes the row and any gap cells on demand; null means a column beyond the limit, whose value
    // is dropped. The row limit counts rows that hold records, not the highest row number. The
    // pointer is good until the next call, which may enlarge the same row and move its cells.
    CellValue* cell(std::map<std::uint32_t, RowCells>& rows, std::uint32_t row, std::uint32_t col) {
        if (col >= std::uint32_t(m_limits.maxColumns))
            return nullptr;
        RowCells& cells = rows[row];
        if (std::int64_t(rows.size()) > m_limits.maxRows)
            throw TooLarge("too many rows");
        if (cells.size() <= col)
            cells.resize(col + 1);
        return &cells[col];
    }

    void number(CellValue* c, double v, std::uint16_t xf) {
        if (!c)
            return;
        // A date format on a value that is no valid date falls through, and the cell keeps its
        // number.
        if (m_formats.isDate(xf) && serialToText(v, m_formats.date1904, c->text)) {
            c->kind = CellValue::Kind::dateTime;
            return;
        }
        c->kind = CellValue::Kind::number;
        c->number = v;
    }

    static void text(CellValue* c, std::string value) {
        if (!c)
            return;
        c->kind = CellValue::Kind::text;
        c->text = std::move(value);
    }

    // Collects the whole sheet before passing anything on: the map sorts the rows into the
    // ascending order the sink expects, and a sheet found damaged midway delivers none of its
    // rows. False means the sink asked to stop.
    bool readSheet(std::uint32_t offset, int index) {
        std::map<std::uint32_t, RowCells> rows;
        size_t at = offset;
        const auto [bof, bofLength] = header(at);
        if (bof != 0x0809)
            damaged("sheet does not start where the workbook says");
        at += 4 + bofLength;
        CellValue* pendingString = nullptr; // a formula whose text result follows in a STRING record
        while (true) {
            const auto [type, length] = header(at);
            const size_t b = at + 4;
            at = b + length;
            if (type == 0x000A)
                break;
            if (type == 0x0809)
                damaged("sheet inside a sheet");
            // Any other record ends the wait for a formula's text. This also keeps the pointer
            // valid, since no other cell can be created while it is held.
            if (type != 0x0207 && type != 0x003C)
                pendingString = nullptr;
            switch (type) {
            case 0x00FD: { // LABELSST
                const std::uint32_t isst = u32(m_s, b + 6);
                if (isst >= m_strings.size())
                    damaged("shared string index out of range");
                text(cell(rows, u16(m_s, b), u16(m_s, b + 2)), m_strings[isst]);
                break;
            }
            case 0x0204: // LABEL
            case 0x00D6: // RSTRING
                text(cell(rows, u16(m_s, b), u16(m_s, b + 2)), unicodeString(record(b, length), 6));
                break;
            case 0x0203: { // NUMBER
                // Row, column and XF take two bytes each and the double eight, 14 in all. `memcpy`
                // checks nothing itself and takes the bytes as they lie, which needs a
                // little-endian host.
                if (length < 14)
                    damaged("record cut short");
                double v;
                std::memcpy(&v, m_s.data() + b + 6, sizeof v);
                number(cell(rows, u16(m_s, b), u16(m_s, b + 2)), v, u16(m_s, b + 4));
                break;
            }
            case 0x027E: // RK
                number(cell(rows, u16(m_s, b), u16(m_s, b + 2)), rkValue(u32(m_s, b + 6)), u16(m_s, b + 4));
                break;
            case 0x00BD: { // MULRK
                const std::uint16_t row = u16(m_s, b);
                const std::uint16_t first = u16(m_s, b + 2);
                if (length < 6)
                    damaged("record cut short");
                // Four bytes of row and first column, six per cell (XF, then RK) and two of last
                // column: a length of 24 means (24 - 6) / 6 = 3 cells.
                const size_t count = (length - 6) / 6;
                for (size_t i = 0; i < count; ++i)
                    number(cell(rows, row, std::uint32_t(first + i)), rkValue(u32(m_s, b + 4 + 6 * i + 2)),
                           u16(m_s, b + 4 + 6 * i));
                break;
            }
            case 0x0205: { // BOOLERR
                if (length < 8)
                    damaged("record cut short");
                CellValue* c = cell(rows, u16(m_s, b), u16(m_s, b + 2));
                // A nonzero byte here marks an error value such as #N/A; the cell stays `none`.
                if (c && m_s[b + 7] == 0) {
                    c->kind = CellValue::Kind::boolean;
                    c->number = m_s[b + 6] ? 1 : 0;
                }
                break;
            }
            case 0x0006: { // FORMULA: its cached result
                if (length < 14)
                    damaged("record cut short");
                CellValue* c = cell(rows, u16(m_s, b), u16(m_s, b + 2));
                const size_t r = b + 6;
                // 0xFFFF in the top two bytes would be a NaN, so it can mark a result that is no
                // number. The first byte then tells the kind: 0 text, 1 boolean; for other kinds
                // the cell stays empty.
                if (u16(m_s, r + 6) != 0xFFFF) {
                    double v;
                    std::memcpy(&v, m_s.data() + r, sizeof v);
                    number(c, v, u16(m_s, b + 4));
                } else if (m_s[r] == 0) {
                    pendingString = c;
                } else if (m_s[r] == 1 && c) {
                    c->kind = CellValue::Kind::boolean;
                    c->number = m_s[r + 2] ? 1 : 0;
                }
                break;
            }
            case 0x0207: // STRING, the text result of the formula before it
                // The pointer is null when no text formula came before or its column is beyond the
                // limit; `text` then drops the value.
                text(pendingString, unicodeString(record(b, length), 0));
                pendingString = nullptr;
                break;
            default:
                break;
            }
        }
        for (auto& [row, cells] : rows) {
            // Cells can be created without getting a value, such as errors. Trimming them makes
            // the last cell one with a value, and a row with none is not passed on.
            while (!cells.empty() && cells.back().kind == CellValue::Kind::none)
                cells.pop_back();
            if (cells.empty())
                continue;
            if (!m_sink.row(index, row, cells))
                return false;
        }
        return true;
    }

    const std::string& m_s;
    RowSink& m_sink;
    const ReadLimits& m_limits;
    Formats m_formats;
    std::vector<std::string> m_strings;
};

} // namespace

// `file` must stay alive until `read` returns, because `Biff` refers to its `workbook` string
// without copying it.
void readBiff(const QByteArray& bytes, RowSink& sink, const ReadLimits& limits) {
    CompoundFile file(bytes);
    Biff(file.workbook, sink, limits).read();
}

} // namespace xlsx
