#pragma once

#include "sheet_cells.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>

// Reading the "전체주문내역" spreadsheet that the seller downloads from the Ably admin.
namespace ably {

// One order row, keys in the order the service receives them.
struct AblyOrderRecord {
    QString paidAt;               // "결제일"
    QString productOrderNumber;   // "상품주문번호"
    QString orderNumber;          // "주문번호"
    qint64 productNumber = 0;     // "상품번호"
    QString productName;          // "상품명"
    qint64 price = 0;             // "판매가"
    qint64 sellerProductCode = 0; // "판매자 상품코드"
    QString optionInfo;           // "옵션 정보"
    qint64 quantity = 1;          // "수량"
    qint64 paidAmount = 0;        // "결제액"
    qint64 couponSupport = 0;     // "쿠폰지원금"
    qint64 pointSupport = 0;      // "적립금지원금"
    QString buyerName;            // "주문자명"
    QString receiverName;         // "수취인명"
    QString receiverPhone;        // "수취인 연락처"
    QString zipCode;              // "우편번호"
    QString address;              // "배송지 주소"
    QString deliveryMemo;         // "배송 메모"
    QString orderStatus;          // "주문상태"

    bool operator==(const AblyOrderRecord&) const = default;
};

// Shared between the parse on the worker and the screen that waits for it.
struct ParseControl {
    std::atomic<int> percent{0};
    std::atomic<bool> cancelled{false};
};

// The repaired file (number format 56 renumbered to 164 in "xl/styles.xml"), or the input itself.
QByteArray _patchAblyExcelBytes(const QByteArray& bytes);
// The text without any white space or line breaks.
QString _normalizeHeader(const QString& text);
// "" for no cell or no value; integral numbers in full digits, other numbers in shortest round-trip
// form, date-times as "yyyy-MM-dd HH:mm:ss", formulas by their cached value.
QString _getCellText(const xlsx::CellValue* cell);

// Repair, read and records, synchronously (call it on a worker). Throws std::runtime_error whose text is
// the message for the user.
QList<AblyOrderRecord> parseAblyExcelBytesNow(const QByteArray& bytes, ParseControl* control = nullptr,
                                              const xlsx::ReadLimits& limits = {});

// The records as one compact JSON array, keys in record order.
QByteArray ablyRecordsJson(const QList<AblyOrderRecord>& records);

// The user-facing texts of a refused file.
QString purchaseSheetRefusal();  // a "발주 관리" sheet detected by its columns
QString missingColumnsRefusal(); // any other sheet missing required columns
QString noDataRowsMessage();
QString unreadableFileMessage(); // not a spreadsheet, or a damaged one
QString unpackedTooLargeMessage();

} // namespace ably
