#include "delivery_export.h"

#include "core/global/market.h"
#include "core/global/save_place.h"
#include "core/global/user_feedback.h"
#include "core/xlsx/xlsx_writer.h"
#include "order_answer.h"

#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

#include <exception>

namespace delivery_export {

namespace {
SavePrompt& prompt() {
    static SavePrompt instance;
    return instance;
}

QString platformLabel(const QString& key) {
    const MarketType* market = MarketType::fromKey(key);
    return market ? market->label : key;
}
} // namespace

QStringList header() {
    return {QStringLiteral("주문번호"), QStringLiteral("상품주문번호"), QStringLiteral("플랫폼"),
            QStringLiteral("주문일시"), QStringLiteral("수취인명"),     QStringLiteral("수취인 연락처"),
            QStringLiteral("우편번호"), QStringLiteral("배송지 주소"),  QStringLiteral("배송 메모"),
            QStringLiteral("상품명"),   QStringLiteral("옵션"),         QStringLiteral("수량")};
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

QList<QStringList> rows(const QList<OrderItem>& lines) {
    QList<QStringList> out;
    for (const OrderItem& line : summaryOrder(lines)) {
        // Marketplaces that keep no separate receiver ship to the buyer.
        const QString receiver = line.receiverName.isEmpty() ? line.buyerName : line.receiverName;
        out << QStringList{line.orderNo,
                           line.productOrderNo,
                           platformLabel(line.platform),
                           order_lines::formatKoreanDate(line.orderDate),
                           receiver,
                           line.receiverPhone,
                           line.zipCode,
                           line.address,
                           line.deliveryMemo,
                           line.representProductName.value_or(QString()),
                           order_json::optionText(line.optionConfig),
                           QString::number(order_lines::packingQuantity(line))};
    }
    return out;
}

QByteArray encode(const QList<OrderItem>& lines) {
    xlsx::Workbook book;
    const int sheet = book.addSheet(QStringLiteral("배송정보"));
    xlsx::CellFormat bold;
    bold.bold = true;
    const xlsx::Workbook::Format headerFormat = book.addFormat(bold);
    const QStringList titles = header();
    // Widths for the usual contents: numbers, names, a long address.
    const double widths[] = {18, 22, 10, 22, 12, 16, 10, 45, 28, 30, 20, 8};
    for (int c = 0; c < titles.size(); ++c) {
        book.writeString(sheet, 0, c, titles[c], headerFormat);
        book.setColumnWidth(sheet, c, c, widths[c]);
    }
    book.freezePanes(sheet, 1, 0);
    const QList<OrderItem> ordered = summaryOrder(lines);
    const QList<QStringList> cells = rows(ordered);
    const int quantityColumn = int(titles.size()) - 1;
    for (int r = 0; r < cells.size(); ++r) {
        for (int c = 0; c < quantityColumn; ++c)
            book.writeString(sheet, r + 1, c, cells[r][c]);
        // A number, so the sheet can sum it.
        book.writeNumber(sheet, r + 1, quantityColumn, order_lines::packingQuantity(ordered[r]));
    }
    book.setActive(sheet);
    return book.encode();
}

QString write(const QList<OrderItem>& lines, const QString& path) {
    try {
        const QByteArray bytes = encode(lines);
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

QString suggestedFileName(const QDateTime& moment) {
    return QStringLiteral("배송정보_") + moment.toString(QStringLiteral("yyyyMMdd_HHmm")) +
           QStringLiteral(".xlsx");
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
