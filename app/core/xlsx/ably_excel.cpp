/*
 * Turns the bytes of an order export into order records, and records into JSON.
 * parseAblyExcelBytesNow() checks the sizes in the zip directory, patches the styles part, then
 * lets the reader push rows into AblySink; for xlsx a RowPipe in between moves the record building
 * to a second thread. AblySink looks for a header row in each sheet, maps columns by name and
 * appends one record per usable row. A refusal is kept in the sink and thrown after the read. The
 * pipe must be finished before the sink's results are used.
 */
#include "ably_excel.h"

#include "xls_reader.h"
#include "xlsx_reader.h"
#include "zip_patch.h"

#include <QDebug>
#include <QRegularExpression>

#include <array>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

namespace ably {

QString purchaseSheetRefusal() {
    return QString::fromUtf8(
        "❌ [업로드 차단] '발주 관리' 엑셀이 감지되었습니다.\n"
        "에이블리 어드민에서 반드시 [전체주문내역] 양식을 다운로드하여 업로드해 주세요.");
}

QString missingColumnsRefusal() {
    return QString::fromUtf8("❌ 에이블리 전체주문내역 엑셀 양식이 아닙니다.\n"
                             "올바른 파일을 다운로드 했는지 확인해 주세요. (필수 열 누락)");
}

QString noDataRowsMessage() {
    return QString::fromUtf8("엑셀 파일 내에서 올바른 데이터 행을 찾을 수 없습니다.");
}

QString unpackedTooLargeMessage() {
    return QString::fromUtf8("엑셀 파일의 압축을 푼 크기가 너무 큽니다.");
}

QString unreadableFileMessage() {
    return QString::fromUtf8("엑셀 파일을 읽을 수 없습니다. 파일이 손상되었거나 엑셀 형식이 아닙니다.");
}

namespace {

// A real styles part is a few KB; the repair reads it whole, so it reads no more than this.
constexpr qint64 maxStylesBytes = 16ll * 1024 * 1024;

// Changes each numFmtId="56" to numFmtId="164" and reports whether there was one. The closing and
// opening quotes are part of the match, so numFmtId="156" is left alone.
bool renumberFormat56(QString& text) {
    static const QString from = QStringLiteral("numFmtId=\"56\"");
    if (!text.contains(from))
        return false;
    text.replace(from, QStringLiteral("numFmtId=\"164\""));
    return true;
}

// Columns the sheet must have (after normalisation) and the two optional ones.
enum Column {
    paidAt,
    productOrderNumber,
    orderNumber,
    productNumber,
    productName,
    price,
    sellerProductCode,
    optionInfo,
    quantity,
    couponUsed,
    paidAmount,
    couponSupport,
    pointSupport,
    buyerName,
    contact,
    receiverName,
    receiverPhone,
    zipCode,
    address,
    orderStatus,
    channel,
    // The names above are required. deliveryMemo takes this same value, 21, so the count is also
    // the index of the first optional column; receiver is 22 and columnCount 23.
    requiredCount,
    deliveryMemo = requiredCount,
    receiver,
    columnCount
};

// Header texts in the order of Column, written without spaces because _normalizeHeader() removes
// them from the sheet's headers. A new column must go into both lists at the same place.
const std::array<QString, columnCount>& columnNames() {
    static const std::array<QString, columnCount> names = [] {
        const char* utf8[columnCount] = {
            "결제일",         "상품주문번호", "주문번호", "상품번호",     "상품명",       "판매가",
            "판매자상품코드", "옵션정보",     "수량",     "쿠폰소진금액", "결제액",       "쿠폰지원금",
            "적립금지원금",   "주문자명",     "연락처",   "수취인명",     "수취인연락처", "우편번호",
            "배송지주소",     "주문상태",     "판매채널", "배송메모",     "수령인"};
        std::array<QString, columnCount> out;
        for (int i = 0; i < columnCount; ++i)
            out[size_t(i)] = QString::fromUtf8(utf8[i]);
        return out;
    }();
    return names;
}

// The whole text must be a base-10 integer: "1.5", "3개" or a value beyond 64 bits gives the
// fallback, not a partial number.
qint64 readInteger(const QString& text, qint64 fallback) {
    if (text.isEmpty())
        return fallback;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? value : fallback;
}

// Tells whether a cell counts as empty, mostly without converting it. Numbers, 0 included, and
// booleans are not blank.
bool isBlank(const xlsx::CellValue& cell) {
    switch (cell.kind) {
    case xlsx::CellValue::Kind::none:
        return true;
    case xlsx::CellValue::Kind::text:
    case xlsx::CellValue::Kind::dateTime:
        for (char c : cell.textView()) {
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')
                continue;
            if (static_cast<unsigned char>(c) < 0x80)
                return false;
            // Beyond ASCII there are more spaces (U+00A0, U+3000): as trimming sees them.
            return QString::fromUtf8(cell.textView().data(), qsizetype(cell.textView().size()))
                .trimmed()
                .isEmpty();
        }
        return true;
    default:
        return false;
    }
}

// A number cell's text as `_getCellText` writes it, in `buffer`.
std::string_view numberText(double v, char (&buffer)[400]) {
    if (!std::isfinite(v))
        return {};
    std::to_chars_result done;
    // Whole numbers below 1e21 are written in full, 3.0 as "3"; others take the shortest form,
    // such as "0.5" or "1e+21". The zero case turns -0.0 into "0".
    if (v == std::floor(v) && std::fabs(v) < 1e21)
        done = std::to_chars(buffer, buffer + sizeof buffer, v == 0 ? 0.0 : v, std::chars_format::fixed);
    else
        done = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string_view(buffer, size_t(done.ptr - buffer));
}

// `readInteger(keepChars(text, keepMinus), fallback)` straight from the UTF-8 bytes: digits and "-" are
// ASCII, which UTF-8 never uses inside another character.
qint64 integerOfBytes(std::string_view text, bool keepMinus, qint64 fallback) {
    // Holds up to 64 kept characters; the 65th moves them all to the string, so nothing is cut
    // before the conversion.
    char small[64];
    std::string large; // only for texts with more digits than any number has (leading zeros)
    size_t n = 0;
    for (char c : text) {
        if ((c >= '0' && c <= '9') || (keepMinus && c == '-')) {
            if (n < sizeof small) {
                small[n++] = c;
            } else {
                if (large.empty())
                    large.assign(small, n);
                large.push_back(c);
            }
        }
    }
    if (n == 0)
        return fallback;
    const char* begin = large.empty() ? small : large.data();
    const char* end = large.empty() ? small + n : large.data() + large.size();
    qint64 value = 0;
    const auto [stop, ec] = std::from_chars(begin, end, value, 10);
    // Every kept character must be used up. With keepMinus "-1,200" becomes -1200, while
    // "010-1234" stops at the inner "-" and gives the fallback, as does an overflow.
    return ec == std::errc() && stop == end ? value : fallback;
}

// Receives sheet rows one by one and builds the order records. Each sheet starts without a header,
// and its rows are passed over until one is recognised; the column positions found there hold for
// the rest of that sheet. The members have no lock, so rows must come from one thread at a time
// and results be read after it is done.
class AblySink final : public xlsx::RowSink {
public:
    explicit AblySink(ParseControl* control, qint64 expectedRows)
        : m_control(control)
        , m_expected(expectedRows) {
        // Only a hint from the file's declared count, capped so that a huge one cannot reserve
        // memory without limit.
        if (expectedRows > 0)
            records.reserve(qsizetype(std::min<qint64>(expectedRows, 200000)));
    }

    QList<AblyOrderRecord> records;
    // Set when a header row lacks required columns; thrown as the error once the read is over.
    std::optional<QString> failure;
    bool anySheetPassed = false;

    // Returns false to stop the read, on cancel or after a refused header.
    bool row(int sheetIndex, std::int64_t, const xlsx::RowCells& cells) override {
        if (m_control) {
            if (m_control->cancelled.load(std::memory_order_relaxed))
                return false;
            // Every 256th row updates the progress: with 10,000 expected rows, row 5,120 gives 10
            // + 5120 * 89 / 10000 = 55. The cap of 99 covers sheets with more rows than declared
            // and leaves 100 for the finished parse.
            if (m_expected > 0 && (++m_seen & 255) == 0)
                m_control->percent.store(int(std::min<qint64>(99, 10 + m_seen * 89 / m_expected)),
                                         std::memory_order_relaxed);
        }
        if (sheetIndex != m_sheet) {
            m_sheet = sheetIndex;
            m_hasHeader = false;
        }
        if (!m_hasHeader)
            return readHeader(cells);
        readRecord(cells);
        return true;
    }

private:
    // Takes a row as the header if it names an order number or product order number column. Rows
    // before it, such as titles, return true so that the search goes on.
    bool readHeader(const xlsx::RowCells& cells) {
        const auto& names = columnNames();
        std::vector<QString> headers(cells.size());
        bool isHeader = false;
        for (size_t i = 0; i < cells.size(); ++i) {
            headers[i] = _normalizeHeader(_getCellText(&cells[i]));
            if (headers[i] == names[orderNumber] || headers[i] == names[productOrderNumber])
                isHeader = true;
        }
        if (!isHeader)
            return true;
        // -1 marks a column the sheet lacks, which cellOf() relies on. Without the reset,
        // positions from an earlier sheet would remain.
        m_columns.fill(-1);
        for (size_t i = 0; i < headers.size(); ++i)
            for (int c = 0; c < columnCount; ++c)
                if (headers[i] == names[size_t(c)])
                    m_columns[size_t(c)] = int(i); // a repeated header: the later column wins
        for (int c = 0; c < requiredCount; ++c) {
            if (m_columns[size_t(c)] < 0) {
                // An order number without a paid amount marks the purchase sheet, which has its
                // own message.
                const bool purchaseSheet = m_columns[orderNumber] >= 0 && m_columns[paidAmount] < 0;
                failure = purchaseSheet ? purchaseSheetRefusal() : missingColumnsRefusal();
                return false;
            }
        }
        m_hasHeader = true;
        anySheetPassed = true;
        return true;
    }

    // Null when the sheet lacks the column or the row ends before it, so callers must check.
    const xlsx::CellValue* cellOf(const xlsx::RowCells& cells, int column) const {
        const int at = m_columns[size_t(column)];
        if (at < 0 || size_t(at) >= cells.size())
            return nullptr;
        return &cells[size_t(at)];
    }

    // The trimmed text of a cell. Shared strings are converted once, so equal cells share one copy across
    // the records.
    QString textOf(const xlsx::CellValue& cell) const {
        if (cell.shared >= 0) {
            // The cache is keyed by index alone, so all shared cells of a read must refer to the
            // same table.
            const size_t index = size_t(cell.shared);
            if (index >= m_shared.size()) {
                m_shared.resize(std::max(index + 1, cell.table->size()));
                m_converted.resize(m_shared.size());
            }
            // A separate flag is needed because an empty text is also a valid converted result.
            if (!m_converted[index]) {
                m_shared[index] = _getCellText(&cell).trimmed();
                m_converted[index] = true;
            }
            return m_shared[index];
        }
        return _getCellText(&cell).trimmed();
    }

    // The fallback is for an absent cell only; a present but empty one gives an empty text.
    QString text(const xlsx::RowCells& cells, int column, const QString& fallback = QString()) const {
        const xlsx::CellValue* cell = cellOf(cells, column);
        return cell ? textOf(*cell) : fallback;
    }

    // The digits of a column (and "-" when kept) as a number; `fallback` when there are none.
    qint64 integer(const xlsx::RowCells& cells, int column, bool keepMinus) const {
        const xlsx::CellValue* cell = cellOf(cells, column);
        if (!cell)
            return 0;
        switch (cell->kind) {
        case xlsx::CellValue::Kind::text:
        case xlsx::CellValue::Kind::dateTime:
            // All but the digits is dropped: "12,900원" gives 12900.
            return integerOfBytes(cell->textView(), keepMinus, 0);
        case xlsx::CellValue::Kind::number: {
            char buffer[400];
            return integerOfBytes(numberText(cell->number, buffer), keepMinus, 0);
        }
        default:
            return 0; // "TRUE"/"FALSE" or no value: no digits
        }
    }

    void readRecord(const xlsx::RowCells& cells) {
        bool blank = true;
        for (const auto& cell : cells)
            if (!isBlank(cell)) {
                blank = false;
                break;
            }
        if (blank)
            return;

        QString number = text(cells, m_columns[orderNumber] >= 0 ? orderNumber : productOrderNumber);
        // A row with content but no order number is skipped without failing the file.
        if (number.isEmpty())
            return;

        AblyOrderRecord r;
        r.paidAt = text(cells, paidAt);
        r.productOrderNumber = text(cells, productOrderNumber);
        r.orderNumber = std::move(number);
        r.productNumber = integer(cells, productNumber, false);
        r.productName = text(cells, productName, m_defaultName);
        r.price = integer(cells, price, false);
        r.sellerProductCode = integer(cells, sellerProductCode, false);
        r.optionInfo = text(cells, optionInfo, m_defaultOption);
        r.quantity = quantityOf(cells);
        // These three amounts keep a minus sign; the price and the codes above are read without
        // one.
        r.paidAmount = integer(cells, paidAmount, true);
        r.couponSupport = integer(cells, couponSupport, true);
        r.pointSupport = integer(cells, pointSupport, true);
        r.buyerName = text(cells, buyerName);
        // The cell's presence decides, not its content: an empty receiver name stays empty, and
        // the other column is used only when this cell is absent. The phone number below follows
        // the same rule.
        if (const xlsx::CellValue* cell = cellOf(cells, receiverName))
            r.receiverName = textOf(*cell);
        else
            r.receiverName = text(cells, receiver);
        if (const xlsx::CellValue* cell = cellOf(cells, receiverPhone))
            r.receiverPhone = textOf(*cell);
        else
            r.receiverPhone = text(cells, contact);
        r.zipCode = text(cells, zipCode);
        r.address = text(cells, address);
        r.deliveryMemo = text(cells, deliveryMemo);
        r.orderStatus = text(cells, orderStatus, m_defaultStatus);
        records.append(std::move(r));
    }

    // "수량" is read as written (no digit cleaning), 1 when absent or not a whole number.
    qint64 quantityOf(const xlsx::RowCells& cells) const {
        const xlsx::CellValue* cell = cellOf(cells, quantity);
        if (!cell)
            return 1;
        if (cell->kind == xlsx::CellValue::Kind::number) {
            char buffer[400];
            const std::string_view digits = numberText(cell->number, buffer);
            // 18 digits always fit a 64-bit integer, so the conversion needs no check. Longer,
            // negative or fractional numbers go through readInteger(), where "2.5" ends as 1 and
            // "-3" as -3.
            bool plain = !digits.empty() && digits.size() <= 18;
            for (char c : digits)
                plain = plain && c >= '0' && c <= '9';
            if (plain) {
                qint64 value = 0;
                std::from_chars(digits.data(), digits.data() + digits.size(), value, 10);
                return value;
            }
        }
        return readInteger(textOf(*cell), 1);
    }

    ParseControl* m_control;
    qint64 m_expected;
    qint64 m_seen = 0;
    int m_sheet = -1;
    bool m_hasHeader = false;
    std::array<int, columnCount> m_columns{};
    mutable std::vector<QString> m_shared;
    mutable std::vector<bool> m_converted;
    // Kept as members so that records share one copy of each default through QString's implicit
    // sharing.
    const QString m_defaultName = QString::fromUtf8("상품명 없음");
    const QString m_defaultOption = QString::fromUtf8("단일 상품");
    const QString m_defaultStatus = QString::fromUtf8("결제 완료");
};

// Hands the reader's rows to `target` on a thread of its own, in batches, so the records are built while
// the reader parses the rest of the sheet. Rows keep their order; once `target` stops, the reader is told
// at its next row.
class RowPipe final : public xlsx::RowSink {
public:
    explicit RowPipe(xlsx::RowSink& target)
        : m_target(target)
        , m_thread([this] { consume(); }) {}

    // Joins the thread even when the read threw; destroying a joinable std::thread would end the
    // program.
    ~RowPipe() override { end(); }

    // Runs on the reader's thread, which alone touches m_filling and m_used, so no lock is needed
    // until a batch is handed over.
    bool row(int sheetIndex, std::int64_t rowIndex, const xlsx::RowCells& cells) override {
        if (m_stopped.load(std::memory_order_relaxed))
            return false;
        if (!m_filling) {
            m_filling = takeEmpty();
            m_used = 0;
        }
        // Rows of a reused batch stay in the vector, and m_used tells how many are valid this
        // time.
        if (m_used == m_filling->rows.size())
            m_filling->rows.emplace_back();
        Row& row = m_filling->rows[m_used++];
        row.sheet = sheetIndex;
        row.index = rowIndex;
        row.cells = cells; // keeps the capacity of a reused row
        if (m_used == batchRows)
            send();
        return true;
    }

    // Sends what is left and waits until every row has been taken in.
    void end() override {
        // Can be called again: after the first join the thread is no longer joinable.
        if (!m_thread.joinable())
            return;
        // The last, partly filled batch must be queued before m_done is set, or the thread could
        // leave without it.
        if (m_filling)
            send();
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    // After the read: rethrows what building the records threw.
    void finish() {
        // The join comes first; after it m_error can be read without a lock.
        end();
        if (m_error)
            std::rethrow_exception(std::exchange(m_error, nullptr));
    }

private:
    // One lock and one wake-up serve this many rows instead of a single one.
    static constexpr size_t batchRows = 256;

    struct Row {
        int sheet = 0;
        std::int64_t index = 0;
        xlsx::RowCells cells;
    };
    struct Batch {
        std::vector<Row> rows;
        size_t used = 0;
    };

    std::unique_ptr<Batch> takeEmpty() {
        std::lock_guard lock(m_mutex);
        if (m_empty.empty())
            return std::make_unique<Batch>();
        auto batch = std::move(m_empty.back());
        m_empty.pop_back();
        return batch;
    }

    void send() {
        m_filling->used = m_used;
        {
            std::lock_guard lock(m_mutex);
            // The move leaves m_filling null, which tells row() to fetch another batch and end()
            // that nothing is left.
            m_full.push_back(std::move(m_filling));
        }
        m_wake.notify_all();
    }

    // The thread's loop: takes the oldest batch, passes its rows on outside the lock, then returns
    // the batch for reuse.
    void consume() {
        for (;;) {
            std::unique_ptr<Batch> batch;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return !m_full.empty() || m_done; });
                // Awake with an empty queue means m_done is set; batches still queued at the end
                // are handled first.
                if (m_full.empty())
                    return;
                batch = std::move(m_full.front());
                m_full.pop_front();
            }
            // Once stopped, the remaining batches are only recycled, so the target gets no row
            // after it returned false or threw.
            if (!m_stopped.load(std::memory_order_relaxed)) {
                try {
                    for (size_t i = 0; i < batch->used; ++i) {
                        const Row& row = batch->rows[i];
                        if (!m_target.row(row.sheet, row.index, row.cells)) {
                            m_stopped.store(true, std::memory_order_relaxed);
                            break;
                        }
                    }
                } catch (...) {
                    // An exception leaving the thread function would end the program, so it is
                    // kept for finish().
                    m_error = std::current_exception();
                    m_stopped.store(true, std::memory_order_relaxed);
                }
            }
            std::lock_guard lock(m_mutex);
            m_empty.push_back(std::move(batch));
        }
    }

    xlsx::RowSink& m_target;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::unique_ptr<Batch>> m_full;
    std::vector<std::unique_ptr<Batch>> m_empty;
    std::unique_ptr<Batch> m_filling;
    size_t m_used = 0;
    bool m_done = false;
    std::atomic<bool> m_stopped{false};
    std::exception_ptr m_error;
    std::thread m_thread; // last: started once everything it reads exists
};

// Writes the text in quotes and escapes the quote, the backslash and control characters. Bytes of
// longer UTF-8 characters go out unchanged.
void appendJsonString(QByteArray& out, const QString& text) {
    out.append('"');
    const QByteArray utf8 = text.toUtf8();
    for (char ch : utf8) {
        // Without the cast, bytes above 0x7F would be negative where char is signed and pass the
        // control character test.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default:
            if (c < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                out.append(buffer);
            } else {
                out.append(ch);
            }
        }
    }
    out.append('"');
}

} // namespace

// Runs renumberFormat56() over the styles part inside the zip. The repair is optional: if it
// throws, the original bytes go on to the reader, which then accepts or rejects them.
QByteArray _patchAblyExcelBytes(const QByteArray& bytes) {
    try {
        QByteArray patched =
            xlsx::rewriteZipEntry(bytes, QStringLiteral("xl/styles.xml"), renumberFormat56, maxStylesBytes);
        // The same data pointer and size mean the result shares the input's buffer: nothing was
        // patched, so nothing is logged.
        if (patched.constData() == bytes.constData() && patched.size() == bytes.size())
            return bytes;
        qDebug().noquote() << QString::fromUtf8("🛠️ 에이블리 엑셀 포맷 호환성 자동 패치 완료!");
        return patched;
    } catch (const std::exception& e) {
        qDebug().noquote() << QString::fromUtf8("⚠️ 엑셀 호환성 패치 중 문제 발생 (원본 진행): ") +
                                  QString::fromUtf8(e.what());
        return bytes;
    }
}

// Removes whitespace everywhere, not only at the ends, so "판매자 상품코드" or a header broken over two
// lines matches columnNames().
QString _normalizeHeader(const QString& text) {
    static const QRegularExpression spaces(QStringLiteral("[\\s\\n\\r]+"));
    QString out = text;
    return out.remove(spaces);
}

// Gives the cell's text untrimmed; a null or empty cell and a number that is not finite give an
// empty one.
QString _getCellText(const xlsx::CellValue* cell) {
    if (!cell)
        return QString();
    switch (cell->kind) {
    case xlsx::CellValue::Kind::none:
        return QString();
    case xlsx::CellValue::Kind::text:
    case xlsx::CellValue::Kind::dateTime: {
        const std::string_view text = cell->textView();
        return QString::fromUtf8(text.data(), qsizetype(text.size()));
    }
    case xlsx::CellValue::Kind::boolean:
        return cell->number != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case xlsx::CellValue::Kind::number:
        break;
    }
    if (!std::isfinite(cell->number))
        return QString();
    char buffer[400];
    const std::string_view digits = numberText(cell->number, buffer);
    return QString::fromLatin1(digits.data(), qsizetype(digits.size()));
}

// Does the whole parse before returning; control may be null. Failures are logged and thrown on,
// with the reader's own words replaced for unreadable or oversized files.
QList<AblyOrderRecord> parseAblyExcelBytesNow(const QByteArray& input, ParseControl* control,
                                              const xlsx::ReadLimits& limits) {
    try {
        if (input.size() > limits.maxFileBytes)
            throw std::runtime_error(QString::fromUtf8("파일이 너무 큽니다 (최대 %1MB).")
                                         .arg(limits.maxFileBytes / (1024 * 1024))
                                         .toStdString());
        qint64 expectedRows = 0;
        // An xls file is no zip, so it skips the size checks and the repair. expectedRows stays 0,
        // and the progress then waits at 10 until the end.
        const bool xls = xlsx::looksLikeXls(input);
        if (!xls) {
            // Sizes first: nothing is inflated, not even by the repair, before the directory reads cleanly
            // and its sizes fit the file and the limits.
            xlsx::ZipSizes sizes;
            try {
                sizes = xlsx::zipSizes(input);
            } catch (const std::exception& e) {
                throw xlsx::Unreadable(std::string("xlsx: not a readable xlsx (zip) file: ") + e.what());
            }
            if (sizes.largestCompressed > input.size())
                throw xlsx::Unreadable("xlsx: damaged zip (an entry is larger than the file)");
            if (sizes.largestEntry > limits.maxEntryBytes || sizes.total > limits.maxTotalBytes)
                throw xlsx::TooLarge("unpacked too large");
            expectedRows = sizes.declaredRows;
        }
        const QByteArray bytes = xls ? input : _patchAblyExcelBytes(input);
        if (control)
            control->percent.store(10, std::memory_order_relaxed);

        AblySink sink(control, expectedRows);
        if (xls) {
            xlsx::readXls(bytes, sink, limits);
        } else {
            // Declared after the sink and so destroyed before it: if the read throws, the thread
            // is joined while the sink still exists.
            RowPipe pipe(sink);
            xlsx::readXlsx(std::string_view(bytes.constData(), size_t(bytes.size())), pipe, limits);
            // Waits for the last records and rethrows what the thread threw; the sink is read only
            // after this.
            pipe.finish();
        }

        // The order of these checks picks the message: a cancelled or refused read can also end
        // without a passed sheet and would be reported as having no data rows.
        if (control && control->cancelled.load())
            throw std::runtime_error("cancelled");
        if (sink.failure)
            throw std::runtime_error(sink.failure->toStdString());
        if (!sink.anySheetPassed)
            throw std::runtime_error(noDataRowsMessage().toStdString());
        if (control)
            control->percent.store(100, std::memory_order_relaxed);
        return std::move(sink.records);
    } catch (const xlsx::Unreadable& e) {
        // The reader's own words go to the log; the seller gets ours.
        qDebug().noquote() << QString::fromUtf8("❌ 에이블리 엑셀 파싱 에러: ") + QString::fromUtf8(e.what());
        throw std::runtime_error(unreadableFileMessage().toStdString());
    } catch (const xlsx::TooLarge& e) {
        // This exact text selects the message about rows; any other TooLarge is reported as a
        // size.
        const QString text =
            QString::fromUtf8(e.what()) == QLatin1String("too many rows")
                ? QString::fromUtf8("행이 너무 많습니다 (시트당 최대 %L1행).").arg(limits.maxRows)
                : unpackedTooLargeMessage();
        qDebug().noquote() << QString::fromUtf8("❌ 에이블리 엑셀 파싱 에러: ") + text;
        throw std::runtime_error(text.toStdString());
    } catch (const std::exception& e) {
        qDebug().noquote() << QString::fromUtf8("❌ 에이블리 엑셀 파싱 에러: ") + QString::fromUtf8(e.what());
        throw;
    }
}

// Writes the records as one JSON array. key() takes the next name by position, so the 19 calls
// below must stay in the order of keys. Some keys contain spaces, unlike the normalised names in
// columnNames().
QByteArray ablyRecordsJson(const QList<AblyOrderRecord>& records) {
    static const char* keys[] = {"결제일",     "상품주문번호",    "주문번호",  "상품번호", "상품명",
                                 "판매가",     "판매자 상품코드", "옵션 정보", "수량",     "결제액",
                                 "쿠폰지원금", "적립금지원금",    "주문자명",  "수취인명", "수취인 연락처",
                                 "우편번호",   "배송지 주소",     "배송 메모", "주문상태"};
    QByteArray out;
    // An estimate of 600 bytes per record plus the two brackets; longer records only make the
    // array grow.
    out.reserve(records.size() * 600 + 2);
    out.append('[');
    bool firstRecord = true;
    for (const auto& r : records) {
        if (!firstRecord)
            out.append(',');
        firstRecord = false;
        int k = 0;
        const auto key = [&] {
            if (k > 0)
                out.append(',');
            out.append('"').append(keys[k++]).append("\":");
        };
        const auto str = [&](const QString& v) {
            key();
            appendJsonString(out, v);
        };
        const auto num = [&](qint64 v) {
            key();
            out.append(QByteArray::number(v));
        };
        out.append('{');
        str(r.paidAt);
        str(r.productOrderNumber);
        str(r.orderNumber);
        num(r.productNumber);
        str(r.productName);
        num(r.price);
        num(r.sellerProductCode);
        str(r.optionInfo);
        num(r.quantity);
        num(r.paidAmount);
        num(r.couponSupport);
        num(r.pointSupport);
        str(r.buyerName);
        str(r.receiverName);
        str(r.receiverPhone);
        str(r.zipCode);
        str(r.address);
        str(r.deliveryMemo);
        str(r.orderStatus);
        out.append('}');
    }
    out.append(']');
    return out;
}

} // namespace ably
