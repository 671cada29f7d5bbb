#pragma once

#include "core/model/stock_model.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace xlsx {
class Workbook;
}

namespace purchase_order {

// The sheet "발주서": the title block, then one row per copy grouped by product name, names and options in
// code-unit order, bands alternating per group.
xlsx::Workbook build(const QList<StockItem>& selection, const QDateTime& now);
// "TovinTovin_YYYYMMDD_HHmmss.xlsx".
QString fileName(const QDateTime& now);

} // namespace purchase_order
