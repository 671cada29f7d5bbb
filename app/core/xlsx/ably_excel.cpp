#include "ably_excel.h"

#include "xls_reader.h"
#include "xlsx_reader.h"
#include "zip_patch.h"

#include <QDebug>
#include <QRegularExpression>

#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace ably {

QString purchaseSheetRefusal()
{
    return QString::fromUtf8("❌ [업로드 차단] '발주 관리' 엑셀이 감지되었습니다.\n"
                             "에이블리 어드민에서 반드시 [전체주문내역] 양식을 다운로드하여 업로드해 주세요.");
}

QString missingColumnsRefusal()
{
    return QString::fromUtf8("❌ 에이블리 전체주문내역 엑셀 양식이 아닙니다.\n"
                             "올바른 파일을 다운로드 했는지 확인해 주세요. (필수 열 누락)");
}

QString noDataRowsMessage()
{
    return QString::fromUtf8("엑셀 파일 내에서 올바른 데이터 행을 찾을 수 없습니다.");
}

namespace {

bool renumberFormat56(QString& text)
{
    static const QString from = QStringLiteral("numFmtId=\"56\"");
    if (!text.contains(from))
        return false;
    text.replace(from, QStringLiteral("numFmtId=\"164\""));
    return true;
}

// Columns the sheet must have (after normalisation) and the two optional ones.
enum Column {
    paidAt, productOrderNumber, orderNumber, productNumber, productName, price, sellerProductCode, optionInfo,
    quantity, couponUsed, paidAmount, couponSupport, pointSupport, buyerName, contact, receiverName,
    receiverPhone, zipCode, address, orderStatus, channel,
    requiredCount,
    deliveryMemo = requiredCount, receiver,
    columnCount
};

const std::array<QString, columnCount>& columnNames()
{
    static const std::array<QString, columnCount> names = [] {
        const char* utf8[columnCount] = {
            "결제일", "상품주문번호", "주문번호", "상품번호", "상품명", "판매가", "판매자상품코드", "옵션정보",
            "수량", "쿠폰소진금액", "결제액", "쿠폰지원금", "적립금지원금", "주문자명", "연락처", "수취인명",
            "수취인연락처", "우편번호", "배송지주소", "주문상태", "판매채널", "배송메모", "수령인"};
        std::array<QString, columnCount> out;
        for (int i = 0; i < columnCount; ++i)
            out[size_t(i)] = QString::fromUtf8(utf8[i]);
        return out;
    }();
    return names;
}

qint64 readInteger(const QString& text, qint64 fallback)
{
    if (text.isEmpty())
        return fallback;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? value : fallback;
}

QString keepChars(const QString& text, bool keepMinus)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (keepMinus && c == QLatin1Char('-')))
            out.append(c);
    return out;
}

bool isBlank(const xlsx::CellValue& cell)
{
    switch (cell.kind) {
    case xlsx::CellValue::Kind::none:
        return true;
    case xlsx::CellValue::Kind::text:
    case xlsx::CellValue::Kind::dateTime:
        for (char c : cell.textView())
            if (!(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'))
                return QString::fromUtf8(cell.textView().data(), qsizetype(cell.textView().size())).trimmed().isEmpty();
        return true;
    default:
        return false;
    }
}

class AblySink final : public xlsx::RowSink {
public:
    explicit AblySink(ParseControl* control, qint64 expectedRows) : m_control(control), m_expected(expectedRows)
    {
        if (expectedRows > 0)
            records.reserve(qsizetype(std::min<qint64>(expectedRows, 200000)));
    }

    QList<AblyOrderRecord> records;
    std::optional<QString> failure;
    bool anySheetPassed = false;

    bool row(int sheetIndex, std::int64_t, const xlsx::RowCells& cells) override
    {
        if (m_control) {
            if (m_control->cancelled.load(std::memory_order_relaxed))
                return false;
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
    bool readHeader(const xlsx::RowCells& cells)
    {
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
        m_columns.fill(-1);
        for (size_t i = 0; i < headers.size(); ++i)
            for (int c = 0; c < columnCount; ++c)
                if (headers[i] == names[size_t(c)])
                    m_columns[size_t(c)] = int(i); // a repeated header: the later column wins
        for (int c = 0; c < requiredCount; ++c) {
            if (m_columns[size_t(c)] < 0) {
                const bool purchaseSheet = m_columns[orderNumber] >= 0 && m_columns[paidAmount] < 0;
                failure = purchaseSheet ? purchaseSheetRefusal() : missingColumnsRefusal();
                return false;
            }
        }
        m_hasHeader = true;
        anySheetPassed = true;
        return true;
    }

    // The trimmed text of a column, or nothing when the row has no cell under it.
    std::optional<QString> value(const xlsx::RowCells& cells, int column) const
    {
        const int at = m_columns[size_t(column)];
        if (at < 0 || size_t(at) >= cells.size())
            return std::nullopt;
        const xlsx::CellValue& cell = cells[size_t(at)];
        if (cell.shared >= 0) {
            // One text per shared string, so equal cells share one copy across the records.
            if (size_t(cell.shared) >= m_shared.size())
                m_shared.resize(std::max(size_t(cell.shared) + 1, cell.table->size()));
            auto& slot = m_shared[size_t(cell.shared)];
            if (!slot)
                slot = _getCellText(&cell).trimmed();
            return *slot;
        }
        return _getCellText(&cell).trimmed();
    }

    void readRecord(const xlsx::RowCells& cells)
    {
        bool blank = true;
        for (const auto& cell : cells)
            if (!isBlank(cell)) {
                blank = false;
                break;
            }
        if (blank)
            return;

        const auto text = [&](int column, const QString& fallback = QString()) {
            return value(cells, column).value_or(fallback);
        };
        QString number = value(cells, orderNumber).value_or(QString());
        if (m_columns[orderNumber] < 0)
            number = value(cells, productOrderNumber).value_or(QString());
        if (number.isEmpty())
            return;

        AblyOrderRecord r;
        r.paidAt = text(paidAt);
        r.productOrderNumber = text(productOrderNumber);
        r.orderNumber = number;
        r.productNumber = readInteger(keepChars(text(productNumber), false), 0);
        r.productName = text(productName, QString::fromUtf8("상품명 없음"));
        r.price = readInteger(keepChars(text(price), false), 0);
        r.sellerProductCode = readInteger(keepChars(text(sellerProductCode), false), 0);
        r.optionInfo = text(optionInfo, QString::fromUtf8("단일 상품"));
        r.quantity = readInteger(text(quantity), 1);
        r.paidAmount = readInteger(keepChars(text(paidAmount), true), 0);
        r.couponSupport = readInteger(keepChars(text(couponSupport), true), 0);
        r.pointSupport = readInteger(keepChars(text(pointSupport), true), 0);
        r.buyerName = text(buyerName);
        r.receiverName = value(cells, receiverName).value_or(text(receiver));
        r.receiverPhone = value(cells, receiverPhone).value_or(text(contact));
        r.zipCode = text(zipCode);
        r.address = text(address);
        r.deliveryMemo = text(deliveryMemo);
        r.orderStatus = text(orderStatus, QString::fromUtf8("결제 완료"));
        records.append(std::move(r));
    }

    ParseControl* m_control;
    qint64 m_expected;
    qint64 m_seen = 0;
    int m_sheet = -1;
    bool m_hasHeader = false;
    std::array<int, columnCount> m_columns{};
    mutable std::vector<std::optional<QString>> m_shared;
};

void appendJsonString(QByteArray& out, const QString& text)
{
    out.append('"');
    const QByteArray utf8 = text.toUtf8();
    for (char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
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

QByteArray _patchAblyExcelBytes(const QByteArray& bytes)
{
    try {
        QByteArray patched = xlsx::rewriteZipEntry(bytes, QStringLiteral("xl/styles.xml"), renumberFormat56);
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

QString _normalizeHeader(const QString& text)
{
    static const QRegularExpression spaces(QStringLiteral("[\\s\\n\\r]+"));
    QString out = text;
    return out.remove(spaces);
}

QString _getCellText(const xlsx::CellValue* cell)
{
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
    const double v = cell->number;
    if (!std::isfinite(v))
        return QString();
    char buffer[400];
    std::to_chars_result done;
    if (v == std::floor(v) && std::fabs(v) < 1e21)
        done = std::to_chars(buffer, buffer + sizeof buffer, v == 0 ? 0.0 : v, std::chars_format::fixed);
    else
        done = std::to_chars(buffer, buffer + sizeof buffer, v);
    return QString::fromLatin1(buffer, int(done.ptr - buffer));
}

QList<AblyOrderRecord> parseAblyExcelBytesNow(const QByteArray& input, ParseControl* control,
                                              const xlsx::ReadLimits& limits)
{
    try {
        if (input.size() > limits.maxFileBytes)
            throw std::runtime_error(QString::fromUtf8("파일이 너무 큽니다 (최대 %1MB).")
                                         .arg(limits.maxFileBytes / (1024 * 1024))
                                         .toStdString());
        const QByteArray bytes = _patchAblyExcelBytes(input);
        if (control)
            control->percent.store(10, std::memory_order_relaxed);

        qint64 expectedRows = 0;
        const bool xls = xlsx::looksLikeXls(bytes);
        if (!xls) {
            // The reader trusts the sizes a zip declares and allocates them: a zip whose directory does not read
            // cleanly, or whose sizes do not fit the file or the limits, never reaches it.
            xlsx::ZipSizes sizes;
            try {
                sizes = xlsx::zipSizes(bytes);
            } catch (const std::exception& e) {
                throw std::runtime_error(std::string("xlsx: not a readable xlsx (zip) file: ") + e.what());
            }
            if (sizes.largestCompressed > bytes.size())
                throw std::runtime_error("xlsx: damaged zip (an entry is larger than the file)");
            if (sizes.largestEntry > limits.maxEntryBytes || sizes.total > limits.maxTotalBytes)
                throw std::runtime_error(
                    QString::fromUtf8("엑셀 파일의 압축을 푼 크기가 너무 큽니다.").toStdString());
            expectedRows = sizes.declaredRows;
        }

        AblySink sink(control, expectedRows);
        if (xls)
            xlsx::readXls(bytes, sink, limits);
        else
            xlsx::readXlsx(std::string_view(bytes.constData(), size_t(bytes.size())), sink, limits);

        if (control && control->cancelled.load())
            throw std::runtime_error("cancelled");
        if (sink.failure)
            throw std::runtime_error(sink.failure->toStdString());
        if (!sink.anySheetPassed)
            throw std::runtime_error(noDataRowsMessage().toStdString());
        if (control)
            control->percent.store(100, std::memory_order_relaxed);
        return std::move(sink.records);
    } catch (const std::exception& e) {
        qDebug().noquote() << QString::fromUtf8("❌ 에이블리 엑셀 파싱 에러: ") + QString::fromUtf8(e.what());
        throw;
    }
}

QByteArray ablyRecordsJson(const QList<AblyOrderRecord>& records)
{
    static const char* keys[] = {"결제일", "상품주문번호", "주문번호", "상품번호", "상품명", "판매가",
                                 "판매자 상품코드", "옵션 정보", "수량", "결제액", "쿠폰지원금", "적립금지원금",
                                 "주문자명", "수취인명", "수취인 연락처", "우편번호", "배송지 주소", "배송 메모",
                                 "주문상태"};
    QByteArray out;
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
        const auto str = [&](const QString& v) { key(); appendJsonString(out, v); };
        const auto num = [&](qint64 v) { key(); out.append(QByteArray::number(v)); };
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
