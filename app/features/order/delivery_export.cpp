#include "delivery_export.h"

#include "core/global/market.h"
#include "core/global/save_place.h"
#include "core/global/user_feedback.h"
#include "core/xlsx/xlsx_writer.h"
#include "order_answer.h"

#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSettings>
#include <QStringView>

#include <algorithm>
#include <exception>

namespace delivery_export {

namespace {

// What a column holds. Line fields read the row's first line; a per-line row has one.
enum class Source {
    orderNo,
    productOrderNo,
    platform,
    orderDate,
    receiverName,
    receiverPhone,
    zipCode,
    address,
    memo,
    productName,
    option,
    units,     // the row's units to pack (a number)
    boxes,     // one parcel is one box (a number)
    itemName,  // "상품명 옵션 외 n건"
    reference, // the order number and its lines' numbers
    senderName,
    senderPhone,
    senderZip,
    senderAddress,
};

bool numeric(Source source) {
    return source == Source::units || source == Source::boxes;
}

bool fromSender(Source source) {
    return source == Source::senderName || source == Source::senderPhone || source == Source::senderZip ||
           source == Source::senderAddress;
}

struct ProfileRow {
    const char16_t* key;
    const char16_t* label;
    const char16_t* fileTag;
    bool perParcel;
    int itemNameLimit;
};

// Couriers keep at most 50 characters of the item name in both templates as far as known; longer names
// are refused or cut on the label, so the file cuts them first and keeps "외 n건".
constexpr ProfileRow kProfiles[] = {
    {u"basic", u"기본", u"", false, 0},
    {u"epost", u"우체국 다량접수", u"우체국", true, 50},
    {u"cj", u"CJ대한통운", u"CJ대한통운", true, 50},
};

struct Column {
    const char16_t* profile;
    const char16_t* header;
    Source source;
    double width;
};

// Every layout's columns in order. The courier headers follow the couriers' bulk-booking upload
// templates as far as known and are assumed, not checked against a live upload: 우체국 after the
// 인터넷우체국 다량(파일)접수 form ("받는분 …", "보내는분 …", "내용품명", "배송시 요청사항", "주문번호"),
// CJ대한통운 after its reservation upload form ("받는분성명", "받는분주소(전체, 분할가능)", "품목명",
// "내품수량", "박스수량", "배송메세지1", "고객주문번호", "보내는분…"). A header the courier names otherwise
// is fixed here.
constexpr Column kColumns[] = {
    {u"basic", u"주문번호", Source::orderNo, 18},
    {u"basic", u"상품주문번호", Source::productOrderNo, 22},
    {u"basic", u"플랫폼", Source::platform, 10},
    {u"basic", u"주문일시", Source::orderDate, 22},
    {u"basic", u"수취인명", Source::receiverName, 12},
    {u"basic", u"수취인 연락처", Source::receiverPhone, 16},
    {u"basic", u"우편번호", Source::zipCode, 10},
    {u"basic", u"배송지 주소", Source::address, 45},
    {u"basic", u"배송 메모", Source::memo, 28},
    {u"basic", u"상품명", Source::productName, 30},
    {u"basic", u"옵션", Source::option, 20},
    {u"basic", u"수량", Source::units, 8},

    {u"epost", u"받는분 성명", Source::receiverName, 12},
    {u"epost", u"받는분 우편번호", Source::zipCode, 10},
    {u"epost", u"받는분 주소", Source::address, 45},
    {u"epost", u"받는분 휴대폰", Source::receiverPhone, 16},
    {u"epost", u"내용품명", Source::itemName, 40},
    {u"epost", u"수량", Source::units, 8},
    {u"epost", u"배송시 요청사항", Source::memo, 28},
    {u"epost", u"주문번호", Source::reference, 30},
    {u"epost", u"보내는분 성명", Source::senderName, 14},
    {u"epost", u"보내는분 전화번호", Source::senderPhone, 16},
    {u"epost", u"보내는분 우편번호", Source::senderZip, 10},
    {u"epost", u"보내는분 주소", Source::senderAddress, 40},

    {u"cj", u"받는분성명", Source::receiverName, 12},
    {u"cj", u"받는분전화번호", Source::receiverPhone, 16},
    {u"cj", u"받는분우편번호", Source::zipCode, 10},
    {u"cj", u"받는분주소(전체, 분할가능)", Source::address, 45},
    {u"cj", u"품목명", Source::itemName, 40},
    {u"cj", u"내품수량", Source::units, 8},
    {u"cj", u"박스수량", Source::boxes, 8},
    {u"cj", u"배송메세지1", Source::memo, 28},
    {u"cj", u"고객주문번호", Source::reference, 30},
    {u"cj", u"보내는분성명", Source::senderName, 14},
    {u"cj", u"보내는분전화번호", Source::senderPhone, 16},
    {u"cj", u"보내는분우편번호", Source::senderZip, 10},
    {u"cj", u"보내는분주소(전체, 분할가능)", Source::senderAddress, 40},
};

QString settingKey() {
    return QStringLiteral("delivery/profile");
}

QString text(const char16_t* value) {
    return QStringView(value).toString();
}

QList<const Column*> columnsOf(const QString& key) {
    QList<const Column*> out;
    for (const Column& column : kColumns)
        if (QStringView(column.profile) == key)
            out << &column;
    return out;
}

SavePrompt& prompt() {
    static SavePrompt instance;
    return instance;
}

QString platformLabel(const QString& key) {
    const MarketType* market = MarketType::fromKey(key);
    return market ? market->label : key;
}

// Marketplaces that keep no separate receiver ship to the buyer.
QString receiverOf(const OrderItem& line) {
    return line.receiverName.isEmpty() ? line.buyerName : line.receiverName;
}

qint64 unitsOf(const QList<OrderItem>& lines) {
    qint64 total = 0;
    for (const OrderItem& line : lines)
        total += order_lines::packingQuantity(line);
    return total;
}

QString valueOf(Source source, const QList<OrderItem>& lines, const Sender& sender, int itemNameLimit) {
    const OrderItem& line = lines.first();
    switch (source) {
    case Source::orderNo:
        return line.orderNo;
    case Source::productOrderNo: {
        QStringList numbers;
        for (const OrderItem& each : lines)
            numbers << each.productOrderNo;
        return numbers.join(u',');
    }
    case Source::platform:
        return platformLabel(line.platform);
    case Source::orderDate:
        return order_lines::formatKoreanDate(line.orderDate);
    case Source::receiverName:
        return receiverOf(line);
    case Source::receiverPhone:
        return line.receiverPhone;
    case Source::zipCode:
        return line.zipCode;
    case Source::address:
        return line.address;
    case Source::memo:
        return line.deliveryMemo;
    case Source::productName:
        return line.representProductName.value_or(QString());
    case Source::option:
        return order_json::optionText(line.optionConfig);
    case Source::units:
        return QString::number(unitsOf(lines));
    case Source::boxes:
        return QStringLiteral("1");
    case Source::itemName:
        return itemName(lines, itemNameLimit);
    case Source::reference:
        return reference(lines);
    case Source::senderName:
        return sender.shopName.trimmed();
    case Source::senderPhone:
        return sender.phone.trimmed();
    case Source::senderZip:
        return sender.zipCode.trimmed();
    case Source::senderAddress:
        return sender.address.trimmed();
    }
    return {};
}

// The rows' lines: one line each, or one parcel each.
QList<QList<OrderItem>> rowLines(const QList<OrderItem>& lines, const Profile& layout) {
    if (layout.perParcel)
        return parcels(lines);
    QList<QList<OrderItem>> out;
    const QList<OrderItem> ordered = summaryOrder(lines);
    out.reserve(ordered.size());
    for (const OrderItem& line : ordered)
        out << QList<OrderItem>{line};
    return out;
}

} // namespace

QList<Profile> profiles() {
    QList<Profile> out;
    for (const ProfileRow& row : kProfiles) {
        const QString key = text(row.key);
        const QList<const Column*> columns = columnsOf(key);
        const bool sender = std::any_of(columns.begin(), columns.end(),
                                        [](const Column* c) { return fromSender(c->source); });
        out << Profile{key, text(row.label), text(row.fileTag), row.perParcel, row.itemNameLimit, sender};
    }
    return out;
}

QString basicKey() {
    return text(kProfiles[0].key);
}

Profile profile(const QString& key) {
    const QList<Profile> all = profiles();
    for (const Profile& each : all)
        if (each.key == key)
            return each;
    return all.first();
}

QString rememberedProfile() {
    // Whatever is kept there, only a known layout is taken.
    return profile(QSettings().value(settingKey()).toString()).key;
}

void rememberProfile(const QString& key) {
    QSettings().setValue(settingKey(), profile(key).key);
}

QStringList header(const QString& profileKey) {
    QStringList out;
    for (const Column* column : columnsOf(profile(profileKey).key))
        out << text(column->header);
    return out;
}

QList<OrderItem> summaryOrder(const QList<OrderItem>& lines) {
    QList<QList<OrderItem>> groups;
    QHash<QString, qsizetype> at;
    for (const OrderItem& line : lines) {
        auto it = at.constFind(line.orderNo);
        if (it == at.cend()) {
            it = at.insert(line.orderNo, groups.size());
            groups.append(QList<OrderItem>());
        }
        groups[*it] << line;
    }
    QList<OrderItem> out;
    out.reserve(lines.size());
    for (const QList<OrderItem>& group : groups)
        out << group;
    return out;
}

QList<QList<OrderItem>> parcels(const QList<OrderItem>& lines) {
    QList<QList<OrderItem>> out;
    QHash<QString, qsizetype> at;
    // One order's parcels stay together, as its lines do in the desk's own layout.
    for (const OrderItem& line : summaryOrder(lines)) {
        const QString key = QStringList{line.platform,      line.orderNo, receiverOf(line),
                                        line.receiverPhone, line.zipCode, line.address}
                                .join(QChar(0x1F));
        auto it = at.constFind(key);
        if (it == at.cend()) {
            it = at.insert(key, out.size());
            out.append(QList<OrderItem>());
        }
        out[*it] << line;
    }
    return out;
}

QString itemName(const QList<OrderItem>& parcel, int limit) {
    if (parcel.isEmpty())
        return {};
    const OrderItem& first = parcel.first();
    QString head = QStringList{first.representProductName.value_or(QString()).trimmed(),
                               order_json::optionText(first.optionConfig).trimmed()}
                       .join(u' ')
                       .trimmed();
    const QString more = parcel.size() > 1 ? QStringLiteral("외 %1건").arg(parcel.size() - 1) : QString();
    const auto joined = [&] { return head.isEmpty() || more.isEmpty() ? head + more : head + u' ' + more; };
    if (limit > 0 && joined().size() > limit) {
        head.truncate(std::max<qsizetype>(0, limit - more.size() - (more.isEmpty() ? 0 : 1)));
        // Never half a character that takes two code units.
        if (!head.isEmpty() && head.back().isHighSurrogate())
            head.chop(1);
        while (!head.isEmpty() && head.back().isSpace())
            head.chop(1);
    }
    return joined();
}

QString reference(const QList<OrderItem>& parcel) {
    if (parcel.isEmpty())
        return {};
    QStringList parts{parcel.first().orderNo};
    for (const OrderItem& line : parcel)
        if (!line.productOrderNo.isEmpty())
            parts << line.productOrderNo;
    return parts.join(u',');
}

bool senderIncomplete(const Sender& sender) {
    return sender.shopName.trimmed().isEmpty() || sender.phone.trimmed().isEmpty() ||
           sender.zipCode.trimmed().isEmpty() || sender.address.trimmed().isEmpty();
}

QList<QStringList> rows(const QList<OrderItem>& lines, const QString& profileKey, const Sender& sender) {
    const Profile layout = profile(profileKey);
    const QList<const Column*> columns = columnsOf(layout.key);
    QList<QStringList> out;
    for (const QList<OrderItem>& row : rowLines(lines, layout)) {
        QStringList cells;
        cells.reserve(columns.size());
        for (const Column* column : columns)
            cells << valueOf(column->source, row, sender, layout.itemNameLimit);
        out << cells;
    }
    return out;
}

QByteArray encode(const QList<OrderItem>& lines, const QString& profileKey, const Sender& sender) {
    const QList<const Column*> columns = columnsOf(profile(profileKey).key);
    xlsx::Workbook book;
    const int sheet = book.addSheet(QStringLiteral("배송정보"));
    xlsx::CellFormat bold;
    bold.bold = true;
    const xlsx::Workbook::Format headerFormat = book.addFormat(bold);
    for (int c = 0; c < columns.size(); ++c) {
        book.writeString(sheet, 0, c, text(columns[c]->header), headerFormat);
        book.setColumnWidth(sheet, c, c, columns[c]->width);
    }
    book.freezePanes(sheet, 1, 0);
    const QList<QStringList> cells = rows(lines, profileKey, sender);
    for (int r = 0; r < cells.size(); ++r) {
        for (int c = 0; c < columns.size(); ++c) {
            // Quantities are numbers, so the sheet can sum them; everything else stays text.
            if (numeric(columns[c]->source))
                book.writeNumber(sheet, r + 1, c, double(cells[r][c].toLongLong()));
            else
                book.writeString(sheet, r + 1, c, cells[r][c]);
        }
    }
    book.setActive(sheet);
    return book.encode();
}

QString write(const QList<OrderItem>& lines, const QString& path, const QString& profileKey,
              const Sender& sender) {
    try {
        const QByteArray bytes = encode(lines, profileKey, sender);
        // Written whole or not at all: a failed save leaves no half file in place of an older one.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return file.errorString();
        if (file.write(bytes) != bytes.size())
            return file.errorString();
        if (!file.commit())
            return file.errorString();
        return {};
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
}

QString suggestedFileName(const QDateTime& moment, const QString& profileKey) {
    const QString tag = profile(profileKey).fileTag;
    return QStringLiteral("배송정보_") + (tag.isEmpty() ? QString() : tag + u'_') +
           moment.toString(QStringLiteral("yyyyMMdd_HHmm")) + QStringLiteral(".xlsx");
}

QString askSavePath(QObject* context, const QString& suggestedName) {
    const QString suggested = suggestedSavePath(suggestedName);
    if (prompt())
        return prompt()(context, suggested);
    QString path = UserFeedback::of(context)->askSavePath(QStringLiteral("배송정보 엑셀 저장"), suggested,
                                                          QStringLiteral("Excel (*.xlsx)"));
    // Dialogs without a default suffix hand back the name as typed.
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".xlsx");
    return path;
}

void setSavePrompt(SavePrompt next) {
    prompt() = std::move(next);
}

} // namespace delivery_export
