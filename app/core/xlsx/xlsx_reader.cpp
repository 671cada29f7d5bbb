/*
 * Unpacks an .xlsx package and streams the cells of its worksheets to a RowSink. readXlsx follows
 * the relationships from the package root to the workbook, loads the shared strings and the date
 * styles, then gives each worksheet part to one SheetReader in workbook order. Both tables must be
 * complete by then, because cells refer to them by index. The parsing helpers share one
 * forward-only Scanner, and a nested helper consumes tokens up to its own closing tag. Serial and
 * ISO dates end in the same text form through serialToText and formatDateTime.
 */
#include "xlsx_reader.h"

#include "xml_scan.h"
#include "zip_patch.h"

#include <QByteArray>
#include <QString>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace xlsx {

using xml::Scanner;
using xml::Token;
using Kind = Token::Kind;

std::string formatDateTime(int year, int month, int day, int hour, int minute, double second) {
    char buffer[64];
    // The small addition absorbs floating-point error: 29.9999999999 counts as 30, not 29. The
    // clamp below keeps the result within 0 to 59.
    const int whole = int(std::floor(second + 1e-9));
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute,
                  std::max(0, std::min(whole, 59)));
    return buffer;
}

// Decides only for ids without a custom format; readDateStyles looks among the custom ones first.
bool isBuiltInDateFormat(int id) {
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
           (id >= 50 && id <= 58);
}

// A custom format shows a date when, outside quoted text, escapes and [..] sections other than elapsed
// time, its first section has a date or time letter.
bool isDateFormatCode(std::string_view code) {
    // Examples: "yyyy-mm-dd" is a date at its first letter and "[h]:mm" at its bracket, while in 0
    // "days" the quoted word is jumped over and no date letter is left.
    for (size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '"') {
            const size_t close = code.find('"', i + 1);
            if (close == std::string_view::npos)
                return false;
            i = close;
        } else if (c == '\\' || c == '_' || c == '*') {
            // Skips the character the marker applies to, so the d in "\d" is not taken for a day.
            ++i;
        } else if (c == '[') {
            const size_t close = code.find(']', i + 1);
            if (close == std::string_view::npos)
                return false;
            const std::string_view inside = code.substr(i + 1, close - i - 1);
            if (!inside.empty() && (inside[0] == 'h' || inside[0] == 'H' || inside[0] == 'm' ||
                                    inside[0] == 'M' || inside[0] == 's' || inside[0] == 'S'))
                return true;
            i = close;
        } else if (c == ';') {
            return false; // only the first section decides
        } else {
            // Setting bit 0x20 folds ASCII capitals to small letters, so D and d meet in one case.
            switch (c | 0x20) {
            case 'd':
            case 'm':
            case 'y':
            case 'h':
            case 's':
                return true;
            default:
                break;
            }
        }
    }
    return false;
}

// Returns false and leaves out untouched when the serial is negative, not finite or too large, so
// the caller can keep the plain number. In the 1900 system the last day accepted is 9999-12-31.
bool serialToText(double serial, bool date1904, std::string& out) {
    if (!std::isfinite(serial) || serial < 0 || serial >= 2958466)
        return false;
    // Rounding to whole seconds before the split lets a carry reach the day: 1.999999 gives 172800
    // seconds, which is day 2 at 00:00:00 and not a time of 23:59:60.
    const auto total = std::int64_t(std::llround(serial * 86400.0));
    std::int64_t days = total / 86400;
    const std::int64_t seconds = total % 86400;
    // Days since 1970-01-01; the 1900 system counts a 29 February 1900 that never was (serial 60).
    std::int64_t unixDays;
    // Serial 59 gives 1900-02-28 and serial 61 gives 1900-03-01, so the two offsets differ by one.
    // Serial 60 has no real date and is written out separately below.
    if (date1904)
        unixDays = days - 24107;
    else if (days >= 61)
        unixDays = days - 25569;
    else
        unixDays = days - 25568;
    if (!date1904 && days == 60) {
        out = formatDateTime(1900, 2, 29, int(seconds / 3600), int(seconds / 60 % 60), double(seconds % 60));
        return true;
    }
    // Civil date from days (Howard Hinnant's algorithm).
    const std::int64_t z = unixDays + 719468;
    // Years here begin in March, so a leap day falls at the end. Serial 45000 gives unixDays 19431
    // and z 738899, then era 5, doe 8414, yoe 23, doy 14 and mp 0, which is 2023-03-15.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t y = yoe + era * 400;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int d = int(doy - (153 * mp + 2) / 5 + 1);
    const int m = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February close the March-based year, so they belong to the next calendar year.
    if (m <= 2)
        ++y;
    out = formatDateTime(int(y), m, d, int(seconds / 3600), int(seconds / 60 % 60), double(seconds % 60));
    return true;
}

namespace {

// Spreadsheet text escapes characters XML cannot carry as "_xHHHH_" (a carriage return is "_x000D_").
// Rewrites s[from…] in place; the result is never longer.
void unescapeInPlace(std::string& s, size_t from) {
    size_t at = s.find("_x", from);
    if (at == std::string::npos)
        return;
    // Reads at i and writes at out, which never overtakes i. In "a_x000D_b" the escape at index 1
    // becomes one byte, i moves to 8, b lands at index 2 and the string is cut to 3 bytes.
    size_t out = at;
    for (size_t i = at; i < s.size();) {
        if (s[i] == '_' && i + 6 < s.size() && s[i + 1] == 'x' && s[i + 6] == '_') {
            unsigned code = 0;
            const auto [end, ec] = std::from_chars(s.data() + i + 2, s.data() + i + 6, code, 16);
            // All four digits must parse; otherwise the text is no escape and is copied as it
            // stands.
            if (ec == std::errc() && end == s.data() + i + 6) {
                std::string utf8;
                xml::appendUtf8(utf8, code);
                s.replace(out, utf8.size(), utf8); // utf8.size() <= 3 < 7 bytes consumed
                out += utf8.size();
                // Decoded output is not scanned again, so "_x005F_x000D_" yields the literal text
                // "_x000D_" and not a carriage return.
                i += 7;
                continue;
            }
        }
        s[out++] = s[i++];
    }
    s.resize(out);
}

// Appends the decoded text of one text or CDATA token.
void appendText(std::string& out, const Token& t) {
    // CDATA holds no entity references, so an ampersand in it must be copied and not decoded.
    if (t.kind == Kind::cdata)
        out.append(t.text);
    else
        xml::appendDecoded(out, t.text);
}

// A missing attribute and an empty one both give an empty string; use xml::attribute where the
// difference matters.
std::string decodedAttribute(std::string_view attrs, std::string_view name) {
    std::string_view raw;
    std::string out;
    if (xml::attribute(attrs, name, raw))
        xml::appendDecoded(out, raw);
    return out;
}

template <class Int> bool readInt(std::string_view s, Int& value) {
    // The whole text must be a number: empty text, a leading space or a trailing letter fails. On
    // failure value may already hold the leading digits ("12x" leaves 12), so callers that go on
    // must reset it.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, 10);
    return ec == std::errc() && end == s.data() + s.size();
}

// "A1", "$AB$12": zero-based column and one-based row (0 when the reference has no digits).
bool parseReference(std::string_view ref, int& column, std::int64_t& row) {
    size_t i = 0;
    if (i < ref.size() && ref[i] == '$')
        ++i;
    long col = 0;
    const size_t lettersBegin = i;
    while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
        // The letters are a base-26 number without a zero: AB is 1 * 26 + 2 = 28, hence zero-based
        // column 27. The limit, reached exactly by XFD, also stops a long run of letters from
        // overflowing col.
        col = col * 26 + ((ref[i] | 0x20) - 'a' + 1);
        if (col > 16384)
            return false;
        ++i;
    }
    if (i == lettersBegin)
        return false;
    if (i < ref.size() && ref[i] == '$')
        ++i;
    row = 0;
    if (i < ref.size() && !readInt(ref.substr(i), row))
        return false;
    column = int(col - 1);
    return true;
}

// The package's parts: which file is the workbook, and what its relationships point at.
std::string joinPath(const std::string& folder, std::string_view target) {
    // A leading slash means the package root; other targets are relative to folder, so
    // "worksheets/sheet1.xml" in "xl/" becomes "xl/worksheets/sheet1.xml".
    std::string path =
        !target.empty() && target[0] == '/' ? std::string(target.substr(1)) : folder + std::string(target);
    // Resolve "." and ".." segments.
    std::vector<std::string> parts;
    size_t i = 0;
    // The bound includes path.size() so that the last segment, which no slash follows, is handled
    // by the same steps; a trailing slash yields an empty segment that is ignored.
    while (i <= path.size()) {
        size_t slash = path.find('/', i);
        if (slash == std::string::npos)
            slash = path.size();
        const std::string seg = path.substr(i, slash - i);
        if (seg == "..") {
            // A ".." above the root is dropped, so the result cannot climb out of the package.
            if (!parts.empty())
                parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(seg);
        }
        i = slash + 1;
    }
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty())
            out.push_back('/');
        out += p;
    }
    return out;
}

std::string folderOf(const std::string& path) {
    // The slash stays on the result so that a file name can be appended directly; a part at the
    // root gives an empty folder.
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

struct Relationship {
    std::string type; // the last segment of the type URI ("worksheet", "sharedStrings", …)
    // A package path from joinPath, without a leading slash.
    std::string target;
};

// id → relationship, targets resolved against the folder of the part they belong to.
std::unordered_map<std::string, Relationship> readRelationships(std::string_view text,
                                                                const std::string& folder) {
    std::unordered_map<std::string, Relationship> out;
    Scanner scan(text);
    for (Token t = scan.next(); t.kind != Kind::end; t = scan.next()) {
        if ((t.kind != Kind::open && t.kind != Kind::empty) || t.name != "Relationship")
            continue;
        // An external target is an address outside the package, and joinPath would turn it into a
        // false part name.
        if (decodedAttribute(t.attrs, "TargetMode") == "External")
            continue;
        std::string type = decodedAttribute(t.attrs, "Type");
        const size_t slash = type.rfind('/');
        if (slash != std::string::npos)
            type.erase(0, slash + 1);
        out[decodedAttribute(t.attrs, "Id")] =
            Relationship{type, joinPath(folder, decodedAttribute(t.attrs, "Target"))};
    }
    return out;
}

std::string relsPathOf(const std::string& part) {
    // For example "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels".
    return folderOf(part) + "_rels/" + part.substr(folderOf(part).size()) + ".rels";
}

// Which cell styles (by index into cellXfs) show dates.
std::vector<bool> readDateStyles(std::string_view text) {
    // Filled as numFmt elements pass by, so a custom format has to come before the xf that uses
    // it, as it does in the standard's element order.
    std::unordered_map<int, bool> custom;
    std::vector<bool> dateStyle;
    Scanner scan(text);
    // 0 is outside cellXfs, 1 directly inside it, 2 inside an open xf there. The test for 1 leaves
    // out xf elements from other lists, which would shift the style indexes.
    int depthInXfs = 0;
    for (Token t = scan.next(); t.kind != Kind::end; t = scan.next()) {
        if (t.kind == Kind::open || t.kind == Kind::empty) {
            if (t.name == "numFmt") {
                int id = -1;
                std::string_view raw;
                if (xml::attribute(t.attrs, "numFmtId", raw) && readInt(raw, id))
                    custom[id] = isDateFormatCode(decodedAttribute(t.attrs, "formatCode"));
            } else if (t.name == "cellXfs" && t.kind == Kind::open) {
                depthInXfs = 1;
            } else if (t.name == "xf" && depthInXfs == 1) {
                int id = 0;
                std::string_view raw;
                // An xf with a missing or bad id counts as format 0 but still gets its entry, so
                // the styles after it keep their index.
                if (!xml::attribute(t.attrs, "numFmtId", raw) || !readInt(raw, id))
                    id = 0;
                const auto found = custom.find(id);
                dateStyle.push_back(found != custom.end() ? found->second : isBuiltInDateFormat(id));
                if (dateStyle.size() > 1000000)
                    throw Unreadable("xlsx: too many cell styles");
                if (t.kind == Kind::open)
                    depthInXfs = 2;
            }
        } else if (t.kind == Kind::close) {
            if (t.name == "cellXfs")
                depthInXfs = 0;
            else if (t.name == "xf" && depthInXfs == 2)
                depthInXfs = 1;
        }
    }
    return dateStyle;
}

// Text of a string item (<si> or <is>): every <t>, runs included, phonetic guides (<rPh>) left out.
// The scanner stands after the item's opening tag; returns at its closing tag.
void readStringItem(Scanner& scan, std::string_view itemName, std::string& out) {
    // Text counts only inside a <t> and outside phonetic guides, so white space between runs is
    // left out. Two runs holding "Hello" and " world" are joined to "Hello world".
    int inText = 0;
    int inPhonetic = 0;
    for (Token t = scan.next();; t = scan.next()) {
        switch (t.kind) {
        case Kind::end:
            throw Unreadable("xlsx: string cut short");
        case Kind::open:
            if (t.name == "t")
                ++inText;
            else if (t.name == "rPh")
                ++inPhonetic;
            break;
        case Kind::close:
            if (t.name == "t")
                inText = std::max(0, inText - 1);
            else if (t.name == "rPh")
                inPhonetic = std::max(0, inPhonetic - 1);
            else if (t.name == itemName)
                return;
            break;
        case Kind::text:
        case Kind::cdata:
            if (inText > 0 && inPhonetic == 0)
                appendText(out, t);
            break;
        case Kind::empty:
            break;
        }
    }
}

void readSharedStrings(std::string_view text, StringTable& table) {
    Scanner scan(text);
    for (Token t = scan.next(); t.kind != Kind::end; t = scan.next()) {
        if (t.name != "si" || (t.kind != Kind::open && t.kind != Kind::empty))
            continue;
        // The items share one buffer; this offset limits the unescaping to the text of the current
        // item.
        const size_t from = table.buffer().size();
        if (t.kind == Kind::open)
            readStringItem(scan, "si", table.buffer());
        unescapeInPlace(table.buffer(), from);
        // Done for an empty <si/> too, since cells address strings by position and a skipped item
        // would shift the later ones.
        table.commit();
        // Cells keep the index as a 32-bit signed number, so the table must not outgrow it.
        if (table.size() > size_t(INT32_MAX))
            throw Unreadable("xlsx: too many shared strings");
    }
}

// A stored date-time (t="d", ISO 8601, as written: a zone suffix is not applied) in the readers' form,
// rounded to the nearest second like a serial one; text it cannot read stays as written.
std::string isoToText(std::string_view iso) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    double sec = 0;
    const auto num = [&](size_t at, size_t len, int& out) {
        return at + len <= iso.size() && readInt(iso.substr(at, len), out);
    };
    // The length test stands before the first indexing of iso, and the order of the conditions
    // keeps short text from being read past its end.
    if (!num(0, 4, y) || iso.size() < 10 || iso[4] != '-' || !num(5, 2, mo) || iso[7] != '-' ||
        !num(8, 2, d) || mo < 1 || mo > 12 || d < 1 || d > 31)
        return std::string(iso);
    // A date without a time of day keeps zeros here and comes out as midnight.
    if (iso.size() >= 19 && (iso[10] == 'T' || iso[10] == ' ') && num(11, 2, h) && num(14, 2, mi)) {
        // Seconds start at index 17 and may have a fraction; the scan stops at the first other
        // character, such as the Z or the sign of a zone suffix.
        size_t end = 17;
        while (end < iso.size() && ((iso[end] >= '0' && iso[end] <= '9') || iso[end] == '.'))
            ++end;
        const auto [stop, ec] = std::from_chars(iso.data() + 17, iso.data() + end, sec);
        if (ec != std::errc())
            sec = 0;
    }
    // Days from 1899-12-30 (Howard Hinnant's days_from_civil, shifted).
    const int yy = mo <= 2 ? y - 1 : y;
    const int era = (yy >= 0 ? yy : yy - 399) / 400;
    const int yoe = yy - era * 400;
    const int doy = (153 * (mo > 2 ? mo - 3 : mo + 9) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const std::int64_t unixDays = std::int64_t(era) * 146097 + doe - 719468;
    // Passing through a serial leaves rounding and carry to serialToText, so 23:59:59.7 becomes
    // midnight of the next day. Noon on 2023-03-15 gives 19431 + 25569 + 0.5 = 45000.5.
    const double serial = double(unixDays + 25569) + (h * 3600 + mi * 60 + sec) / 86400.0;
    std::string out;
    if (unixDays + 25569 < 61 || !serialToText(serial, false, out))
        return std::string(iso); // before March 1900 the serial count is not a plain day count
    return out;
}

// Streams the rows of one sheet part to the sink.
class SheetReader {
public:
    // Keeps references to the sink, strings, styles and limits, so they must outlive the reader.
    SheetReader(RowSink& sink, const StringTable& strings, const std::vector<bool>& dateStyles, bool date1904,
                const ReadLimits& limits)
        : m_sink(sink)
        , m_strings(strings)
        , m_dateStyles(dateStyles)
        , m_date1904(date1904)
        , m_limits(limits) {}

    // False when the sink asked to stop.
    bool read(std::string_view text, int sheetIndex) {
        // Resetting these for each sheet lets one reader serve the whole workbook and makes the
        // row limit count per sheet.
        m_sheet = sheetIndex;
        m_rowsInSheet = 0;
        m_lastRow = 0;
        Scanner scan(text);
        bool inData = false;
        for (Token t = scan.next(); t.kind != Kind::end; t = scan.next()) {
            if (!inData) {
                if (t.name == "sheetData") {
                    if (t.kind == Kind::empty)
                        return true;
                    if (t.kind == Kind::open)
                        inData = true;
                }
                continue;
            }
            if (t.kind == Kind::open && t.name == "row") {
                if (!readRow(scan, t.attrs))
                    return false;
            } else if (t.kind == Kind::empty && t.name == "row") {
                // An empty row yields no cells but still moves the count, so a following row
                // without a number gets the right one.
                nextRowNumber(t.attrs);
            } else if (t.kind == Kind::close && t.name == "sheetData") {
                return true;
            }
        }
        if (!inData)
            return true; // a part without cells (no <sheetData>): no rows
        throw Unreadable("xlsx: sheet cut short");
    }

private:
    std::int64_t nextRowNumber(std::string_view attrs) {
        std::string_view raw;
        std::int64_t number = 0;
        // The r attribute is optional: after row 5, a row without it is row 6. A number that is
        // given must lie in 1 to 1048576.
        if (xml::attribute(attrs, "r", raw)) {
            if (!readInt(raw, number) || number < 1 || number > 1048576)
                throw Unreadable("xlsx: bad row number");
        } else {
            number = m_lastRow + 1;
        }
        m_lastRow = number;
        return number;
    }

    bool readRow(Scanner& scan, std::string_view attrs) {
        const std::int64_t rowNumber = nextRowNumber(attrs);
        // The same vector serves each row, so the reference the sink receives holds this row's
        // cells only during the call.
        m_cells.clear();
        int lastColumn = -1;
        for (Token t = scan.next();; t = scan.next()) {
            if (t.kind == Kind::end)
                throw Unreadable("xlsx: row cut short");
            if (t.kind == Kind::close && t.name == "row")
                break;
            if ((t.kind == Kind::open || t.kind == Kind::empty) && t.name == "c")
                lastColumn = readCell(scan, t, lastColumn);
        }
        // Rows without a value are neither reported nor counted against the limit, so the sink can
        // see gaps in the row indexes.
        if (m_cells.empty())
            return true;
        // Exactly maxRows rows pass; the next one throws, after the earlier rows have already gone
        // to the sink.
        if (++m_rowsInSheet > m_limits.maxRows)
            throw TooLarge("too many rows");
        return m_sink.row(m_sheet, rowNumber - 1, m_cells);
    }

    // Reads one <c>; returns its column.
    int readCell(Scanner& scan, const Token& open, int lastColumn) {
        std::string_view raw;
        // A cell without a reference follows the one before it; lastColumn starts at -1, so the
        // first such cell is column 0.
        int column = lastColumn + 1;
        if (xml::attribute(open.attrs, "r", raw)) {
            std::int64_t refRow = 0;
            if (!parseReference(raw, column, refRow))
                throw Unreadable("xlsx: bad cell reference");
        }
        std::string_view type;
        xml::attribute(open.attrs, "t", type);
        int style = 0;
        // A bad style number falls back to style 0, which also discards digits readInt may have
        // stored.
        if (xml::attribute(open.attrs, "s", raw) && !readInt(raw, style))
            style = 0;

        m_value.clear();
        bool hasValue = false;
        if (open.kind == Kind::open) {
            for (Token t = scan.next();; t = scan.next()) {
                if (t.kind == Kind::end)
                    throw Unreadable("xlsx: cell cut short");
                if (t.kind == Kind::close && t.name == "c")
                    break;
                if (t.kind == Kind::open && t.name == "v") {
                    hasValue = true;
                    readUntilClose(scan, "v", &m_value);
                } else if (t.kind == Kind::open && t.name == "is") {
                    hasValue = true;
                    m_value.clear();
                    readStringItem(scan, "is", m_value);
                } else if (t.kind == Kind::empty && (t.name == "v" || t.name == "is")) {
                    // An empty element is still a value: an inline string becomes empty text,
                    // while store leaves a numeric cell without one.
                    hasValue = true;
                } else if (t.kind == Kind::open) {
                    // Consuming the whole element also keeps a v nested inside it from being taken
                    // for the cell's value.
                    readUntilClose(scan, t.name, nullptr); // a formula, an extension: not a value
                }
            }
        }
        // Cells without a value or beyond the column limit are dropped without an error, but their
        // column is returned so that later cells without a reference are still placed correctly.
        if (column < 0 || column >= m_limits.maxColumns || !hasValue)
            return column;
        // Grows only as far as the last stored column: a row with a value in column C alone has
        // three cells, the first two default ones.
        if (size_t(column) >= m_cells.size())
            m_cells.resize(size_t(column) + 1);
        store(m_cells[size_t(column)], type, style);
        return column;
    }

    // Skips to the closing tag of `name`, gathering the text on the way when `text` is given.
    static void readUntilClose(Scanner& scan, std::string_view name, std::string* text) {
        // Counts only elements of the same name, so the close of a nested one does not end the
        // skip early.
        int depth = 1;
        for (Token t = scan.next();; t = scan.next()) {
            switch (t.kind) {
            case Kind::end:
                throw Unreadable("xlsx: element cut short");
            case Kind::open:
                if (t.name == name)
                    ++depth;
                break;
            case Kind::close:
                if (t.name == name && --depth == 0)
                    return;
                break;
            case Kind::text:
            case Kind::cdata:
                if (text)
                    appendText(*text, t);
                break;
            case Kind::empty:
                break;
            }
        }
    }

    void store(CellValue& c, std::string_view type, int style) {
        // A repeated reference in a row overwrites the earlier cell; the reset keeps nothing of
        // its kind or text.
        c = CellValue{};
        if (type == "s") {
            std::int64_t index = -1;
            if (!readInt(trimmed(m_value), index) || index < 0 || std::uint64_t(index) >= m_strings.size())
                throw Unreadable("xlsx: shared string index out of range");
            c.kind = CellValue::Kind::text;
            // Only the index and the table's address are stored, so the text is not copied and the
            // table must outlive any use of the cell.
            c.shared = std::int32_t(index);
            c.table = &m_strings;
        } else if (type == "inlineStr" || type == "str" || type == "e") {
            c.kind = CellValue::Kind::text;
            c.text = m_value;
            // Shared strings were unescaped when the table was loaded; text held in the cell
            // itself is done here.
            unescapeInPlace(c.text, 0);
        } else if (type == "b") {
            const std::string_view v = trimmed(m_value);
            c.kind = CellValue::Kind::boolean;
            c.number = (v == "1" || v == "true") ? 1 : 0;
        } else if (type == "d") {
            c.kind = CellValue::Kind::dateTime;
            c.text = isoToText(trimmed(m_value));
        } else {
            const std::string_view v = trimmed(m_value);
            // Leaves the cell in its default state, as if it had never been stored.
            if (v.empty())
                return; // no value
            double number = 0;
            const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), number);
            if (ec != std::errc() || end != v.data() + v.size()) {
                c.kind = CellValue::Kind::text; // not a number after all: as written
                c.text = std::string(v);
                return;
            }
            // A style index outside the table means a plain number. With a date style 45000.5
            // becomes "2023-03-15 12:00:00"; a serial that serialToText refuses, such as a
            // negative one, falls through and stays a number.
            if (style >= 0 && size_t(style) < m_dateStyles.size() && m_dateStyles[size_t(style)] &&
                serialToText(number, m_date1904, c.text)) {
                c.kind = CellValue::Kind::dateTime;
                return;
            }
            c.kind = CellValue::Kind::number;
            c.number = number;
        }
    }

    // Returns a view into the caller's text, valid only until that text changes.
    static std::string_view trimmed(std::string_view s) {
        while (!s.empty() && Scanner::isSpace(s.front()))
            s.remove_prefix(1);
        while (!s.empty() && Scanner::isSpace(s.back()))
            s.remove_suffix(1);
        return s;
    }

    RowSink& m_sink;
    const StringTable& m_strings;
    const std::vector<bool>& m_dateStyles;
    bool m_date1904;
    const ReadLimits& m_limits;
    int m_sheet = 0;
    // Counts rows with values, not row elements; compared with maxRows.
    std::int64_t m_rowsInSheet = 0;
    // One-based number of the latest row element, or 0 before the first.
    std::int64_t m_lastRow = 0;
    RowCells m_cells;
    // Raw text of the current cell, reused from cell to cell.
    std::string m_value;
};

} // namespace

void readXlsx(std::string_view bytes, RowSink& sink, const ReadLimits& limits) {
    // Declared first, so the sink is done with the shared strings before they go.
    StringTable strings;
    struct EndGuard {
        RowSink& sink;
        // Runs on each way out after this point: normal end, a stop by the sink or an exception. A
        // destructor must not throw, so neither may end().
        ~EndGuard() { sink.end(); }
    } endGuard{sink};

    try {
        // Wraps the caller's bytes without copying them, so they must stay valid while zip is in
        // use.
        ZipReader zip(QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size())));
        std::string part;
        const auto readPart = [&](const std::string& path) {
            // Each call replaces the contents of part, so whatever is needed from one part must be
            // extracted before the next is read.
            return zip.read(QString::fromStdString(path), limits.maxEntryBytes, part);
        };

        // The workbook is where the package's relationships say; "xl/workbook.xml" when they say nothing.
        std::string workbookPath = "xl/workbook.xml";
        if (readPart("_rels/.rels")) {
            for (const auto& [id, rel] : readRelationships(part, std::string()))
                if (rel.type == "officeDocument")
                    workbookPath = rel.target;
        }
        if (!readPart(workbookPath))
            throw Unreadable("xlsx: no workbook");
        // Relationship ids in workbook order; the position in this list is the sheet index the
        // sink receives.
        std::vector<std::string> sheetIds;
        bool date1904 = false;
        {
            Scanner scan(part);
            for (Token t = scan.next(); t.kind != Kind::end; t = scan.next()) {
                if (t.kind != Kind::open && t.kind != Kind::empty)
                    continue;
                if (t.name == "sheet") {
                    sheetIds.push_back(decodedAttribute(t.attrs, "id"));
                } else if (t.name == "workbookPr") {
                    const std::string v = decodedAttribute(t.attrs, "date1904");
                    date1904 = v == "1" || v == "true";
                }
            }
        }

        const std::string folder = folderOf(workbookPath);
        std::unordered_map<std::string, Relationship> rels;
        if (readPart(relsPathOf(workbookPath)))
            rels = readRelationships(part, folder);
        // The usual names serve when the relationships do not mention these parts. Either part may
        // be absent: without styles dates stay plain numbers, and without shared strings a cell
        // that refers to one makes the read fail.
        std::string sharedPath = folder + "sharedStrings.xml";
        std::string stylesPath = folder + "styles.xml";
        for (const auto& [id, rel] : rels) {
            if (rel.type == "sharedStrings")
                sharedPath = rel.target;
            else if (rel.type == "styles")
                stylesPath = rel.target;
        }

        if (readPart(sharedPath))
            readSharedStrings(part, strings);
        std::vector<bool> dateStyles;
        if (readPart(stylesPath))
            dateStyles = readDateStyles(part);

        SheetReader reader(sink, strings, dateStyles, date1904, limits);
        int index = 0;
        for (const std::string& id : sheetIds) {
            const auto rel = rels.find(id);
            if (rel == rels.end() || rel->second.type != "worksheet") {
                ++index; // a chart sheet, or a sheet the package lost: no rows
                continue;
            }
            // A worksheet whose part cannot be found gives no rows but keeps its index. When the
            // sink asks to stop, the remaining sheets are not read.
            if (readPart(rel->second.target) && !reader.read(part, index))
                return;
            ++index;
        }
    } catch (const xml::Malformed& e) {
        // Gives broken XML the same exception type as the other unreadable packages, so callers
        // need not know the scanner's own.
        throw Unreadable(e.what());
    }
}

} // namespace xlsx
