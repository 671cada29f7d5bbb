#include "purchase_order_sheet.h"

#include "core/xlsx/xlsx_writer.h"

#include <algorithm>

namespace purchase_order {

namespace {
bool codeUnitLess(const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseSensitive) < 0;
}
} // namespace

xlsx::Workbook build(const QList<StockItem>& selection, const QDateTime& now) {
    using xlsx::CellFormat;
    xlsx::Workbook book;
    const int sheet = book.addSheet(QStringLiteral("발주서"));
    book.setActive(sheet);

    CellFormat title;
    title.fill = QStringLiteral("#FFD8CE");
    title.fontColor = QStringLiteral("#000000");
    title.fontSize = 18;
    title.hAlign = CellFormat::HAlign::center;
    title.vAlign = CellFormat::VAlign::center;
    book.mergeRange(sheet, 0, 0, 2, 2,
                    QStringLiteral("Tovin Tovin (%1)").arg(now.toString(QStringLiteral("yyyy-MM-dd HH:mm"))),
                    book.addFormat(title));
    book.setColumnWidth(sheet, 0, 0, 85);
    book.setColumnWidth(sheet, 1, 1, 20);
    book.setColumnWidth(sheet, 2, 2, 12);

    // Per band: name (one row / several rows), option, quantity.
    struct Band {
        xlsx::Workbook::Format nameSingle, nameTop, option, quantity;
    };
    const auto band = [&](const QString& fill) {
        CellFormat f;
        f.fill = fill;
        f.thinBorder = true;
        f.borderColor = QStringLiteral("#D3D3D3");
        f.hAlign = CellFormat::HAlign::left;
        f.vAlign = CellFormat::VAlign::center;
        Band b{};
        b.nameSingle = book.addFormat(f);
        b.option = b.nameSingle;
        f.vAlign = CellFormat::VAlign::top;
        b.nameTop = book.addFormat(f);
        f.hAlign = CellFormat::HAlign::center;
        f.vAlign = CellFormat::VAlign::center;
        b.quantity = book.addFormat(f);
        return b;
    };
    const Band bands[2] = {band(QStringLiteral("#FFFFFF")), band(QStringLiteral("#F5F5F5"))};

    QList<StockItem> sorted = selection;
    std::stable_sort(sorted.begin(), sorted.end(), [](const StockItem& a, const StockItem& b) {
        if (a.productName != b.productName)
            return codeUnitLess(a.productName, b.productName);
        return codeUnitLess(a.optionConfig, b.optionConfig);
    });

    int row = 3;
    int group = 0;
    for (qsizetype first = 0; first < sorted.size(); ++group) {
        qsizetype last = first;
        while (last + 1 < sorted.size() && sorted[last + 1].productName == sorted[first].productName)
            ++last;
        const Band& b = bands[group % 2];
        const bool several = last > first;
        const auto nameFormat = several ? b.nameTop : b.nameSingle;
        const int firstRow = row;
        for (qsizetype i = first; i <= last; ++i, ++row) {
            if (i == first)
                book.writeString(sheet, row, 0, sorted[i].productName, nameFormat);
            else
                book.writeBlank(sheet, row, 0, nameFormat);
            book.writeString(sheet, row, 1, sorted[i].optionConfig, b.option);
            book.writeNumber(sheet, row, 2, double(sorted[i].quantity), b.quantity);
        }
        if (several)
            book.mergeRange(sheet, firstRow, 0, row - 1, 0, sorted[first].productName, nameFormat);
        first = last + 1;
    }
    return book;
}

QString fileName(const QDateTime& now) {
    return QStringLiteral("TovinTovin_%1.xlsx").arg(now.toString(QStringLiteral("yyyyMMdd_HHmmss")));
}

} // namespace purchase_order
