#pragma once

// Stock lines for the wholesale tests, with and without the window, written and read as "id:quantity".
#include "core/model/stock_model.h"
#include "features/wholesale_order/wholesale_selection.h"

#include <QStringList>

namespace wholesale_items {
inline StockItem item(qint64 id, const QString& name, const QString& option, qint64 quantity,
                      const QString& image = {}) {
    StockItem i{id, name, option, quantity, std::nullopt};
    if (!image.isEmpty())
        i.imageUrl = image;
    return i;
}

// "id:quantity" per line, or per copy.
inline QString text(const QList<StockItem>& list) {
    QStringList out;
    for (const StockItem& i : list)
        out << QStringLiteral("%1:%2").arg(i.optionId).arg(i.quantity);
    return out.join(QLatin1Char(','));
}

// "1:5,2:3" → items named after their id.
inline QList<StockItem> items(const QString& list) {
    QList<StockItem> out;
    for (const QString& part : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList f = part.split(QLatin1Char(':'));
        out << item(f[0].toLongLong(), QStringLiteral("상품%1").arg(f[0]), QStringLiteral("옵션%1").arg(f[0]),
                    f[1].toLongLong());
    }
    return out;
}

inline QString tickText(WholesaleSelection::Tick t) {
    switch (t) {
    case WholesaleSelection::Tick::unticked:
        return QStringLiteral("unticked");
    case WholesaleSelection::Tick::partial:
        return QStringLiteral("partial");
    case WholesaleSelection::Tick::ticked:
        return QStringLiteral("ticked");
    }
    return {};
}
} // namespace wholesale_items
