/*
 * Turns raw sale records, order lines and products into the numbers, labels and orderings a sales
 * screen shows. Index builders run first: they group records by day or replace repeated text with
 * small positions, so later passes compare integers. SalesFigures merges the day index for the
 * switched-on marketplaces in setIndex, and its period, growth and trend queries then read that
 * merged state. The free functions keep no state and take an index as input: productStats joins
 * orders and sales per product, predictions fits a line to order quantities. The rest sorts,
 * searches, pages and formats.
 */
#include "sale_figures.h"

#include "core/model/finance_model.h"
#include "core/model/json_text.h"
#include "core/model/product_model.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace sale_figures {

namespace {
// Fixed 24-hour day in milliseconds; the day windows below step by this length.
constexpr qint64 kDayMs = 24LL * 3600 * 1000;

// Lookup key format for m_days. Sale records are keyed by their own date text, so a day is found
// only if that text has exactly this shape.
const QString kDay = QStringLiteral("yyyy-MM-dd");

} // namespace

// Gives each distinct text one stable position, the index into `texts`; a repeated text returns
// the position it got first. Positions are comparable only within the same table.
int TextTable::intern(const QString& text) {
    const auto it = positions.constFind(text);
    if (it != positions.constEnd())
        return *it;
    texts.append(text);
    const int at = int(texts.size() - 1);
    positions.insert(text, at);
    bool ok = false;
    // Only text that survives the round trip is entered as a number: "42" is, "042" and "+42" are
    // not, so different spellings never compete for one number.
    const qint64 number = text.toLongLong(&ok);
    if (ok && QString::number(number) == text)
        numbers.insert(number, at);
    return at;
}

// A marketplace missing from the filter counts as off.
bool isOn(const PlatformFilter& filter, const QString& key) {
    return filter.value(key, false);
}

// Exact, case-sensitive match. A code not named here falls into pending, so every amount lands in
// one of the three kinds.
StatusKind kindOf(const QString& code) {
    if (code == QLatin1String("PURCHASE_DECIDED"))
        return StatusKind::confirmed;
    if (code == QLatin1String("CANCELED") || code == QLatin1String("RETURNED") ||
        code == QLatin1String("CANCELED_BY_NOPAYMENT"))
        return StatusKind::cancelled;
    return StatusKind::pending;
}

// Looser than kindOf: it ignores case and looks for fragments, so "returned" in lower case is
// unsold here although kindOf puts it under pending.
bool countsAsSold(const QString& code) {
    const QString upper = code.toUpper();
    return !upper.contains(QLatin1String("CANCEL")) && !upper.contains(QLatin1String("RETURN")) &&
           !upper.contains(QLatin1String("NOPAYMENT"));
}

// Unlike countsAsSold this does not test for NOPAYMENT alone; "CANCELED_BY_NOPAYMENT" still
// matches through its CANCEL part.
bool isCancelledLine(const QString& status) {
    const QString upper = status.toUpper();
    return upper.contains(QLatin1String("CANCEL")) || upper.contains(QLatin1String("RETURN"));
}

// Folds more statuses into the day: equal codes are summed, new ones appended, so `statuses` keeps
// first-seen order. `total` grows by the same amount as one of the three kinds, which keeps total
// = confirmed + pending + cancelled. `amount` is not touched here; indexByDay adds it.
void DayMerge::add(const SaleStatuses& more) {
    for (const auto& [code, detail] : more) {
        auto it =
            std::find_if(statuses.begin(), statuses.end(), [&](const auto& e) { return e.first == code; });
        if (it == statuses.end()) {
            statuses.append({code, detail});
        } else {
            it->second.amount += detail.amount;
            it->second.count += detail.count;
        }
        total += detail.amount;
        switch (kindOf(code)) {
        case StatusKind::confirmed:
            confirmed += detail.amount;
            break;
        case StatusKind::pending:
            pending += detail.amount;
            break;
        case StatusKind::cancelled:
            cancelled += detail.amount;
            break;
        }
    }
}

// Groups each marketplace's records by date text; several records of one date merge into one
// DayMerge. Marketplaces stay apart so that the filter can change without reading the records
// again.
SaleDayIndex indexByDay(const SaleData& data) {
    SaleDayIndex index;
    index.markets.reserve(data.size());
    for (const auto& [market, records] : data) {
        QHash<QString, DayMerge> days;
        for (const DailySaleItem& item : records) {
            DayMerge& day = days[item.date];
            day.add(item.statuses);
            day.amount += item.totalAmount;
        }
        index.markets.append({market, std::move(days)});
    }
    return index;
}

// Flattens the records into references of positions and numbers for productStats. Records without
// a product id or with an unreadable date are left out.
ProductSaleIndex indexProductSales(const SaleData& data) {
    ProductSaleIndex index;
    QHash<QString, bool> counted; // a few codes, met thousands of times
    QHash<QString, qint64> dayMs; // a few hundred dates
    for (const auto& [market, records] : data) {
        // Taken before the append, so it is the position this marketplace is about to get.
        // Marketplaces without usable records get a position too.
        const int m = int(index.markets.size());
        index.markets.append(market);
        for (const DailySaleItem& item : records) {
            if (!item.productId || item.productId->isEmpty())
                continue;
            auto day = dayMs.constFind(item.date);
            if (day == dayMs.constEnd()) {
                // The smallest qint64 marks a date that failed to parse. Caching the failure as
                // well means each distinct date is parsed once.
                const auto parsed = finance_json::parseIsoDate(item.date);
                day = dayMs.insert(item.date,
                                   parsed ? parsed->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min());
            }
            if (*day == std::numeric_limits<qint64>::min())
                continue;
            ProductSaleRef ref;
            ref.market = m;
            ref.dayMs = *day;
            ref.product = index.products.intern(*item.productId);
            for (const auto& [code, detail] : item.statuses) {
                auto sold = counted.constFind(code);
                if (sold == counted.constEnd())
                    sold = counted.insert(code, countsAsSold(code));
                // Cancelled, returned and unpaid statuses add neither amount nor units, yet the
                // record itself is still kept.
                if (*sold) {
                    ref.soldAmount += detail.amount;
                    ref.soldUnits += detail.count;
                }
            }
            index.records.append(std::move(ref));
        }
    }
    return index;
}

qint64 quantityOf(const QJsonValue& value) {
    return order_json::salesQuantity(value);
}

// Builds the order-side counterpart of indexProductSales. Lines without an order time or product
// key are dropped, and marketplaces are numbered in order of first appearance among the lines
// kept.
OrderIndex indexOrders(const QList<OrderItem>& lines) {
    OrderIndex index;
    // The statistics' own label for a line without options.
    const QString single = QStringLiteral("단일 옵션");
    QHash<QString, int> markets;
    for (const OrderItem& line : lines) {
        if (!line.sales.orderedAtMs || line.sales.productKey.isEmpty())
            continue;
        auto market = markets.constFind(line.platform);
        if (market == markets.constEnd()) {
            market = markets.insert(line.platform, int(index.markets.size()));
            index.markets.append(line.platform);
        }
        OrderLineRef ref;
        ref.market = *market;
        ref.orderedAt = *line.sales.orderedAtMs;
        ref.product = index.products.intern(line.sales.productKey);
        // Options are interned by their text, so lines with equal option text share a position and
        // are counted together in productStats.
        ref.option = index.options.intern(line.optionConfig.isUndefined() || line.optionConfig.isNull()
                                              ? single
                                              : json_text::anyText(line.optionConfig));
        ref.quantity = line.sales.quantity;
        ref.cancelled = line.sales.cancelled;
        index.lines.append(std::move(ref));
    }
    return index;
}

OrderIndex indexOrders(const QJsonObject& orders) {
    return indexOrders(order_json::flatten(orders));
}

// Steps back in 24-hour spans first and converts to the local calendar date last.
QDate daysBefore(const QDateTime& t, int days) {
    return t.addMSecs(-qint64(days) * kDayMs).toLocalTime().date();
}

// Rebuilds the merged days from nothing, so it must run again after the index or the filter
// changes. Pointers handed out earlier by merged() are invalid afterwards.
void SalesFigures::setIndex(const SaleDayIndex& index, const PlatformFilter& filter) {
    m_days.clear();
    for (const auto& [market, days] : index.markets) {
        if (!isOn(filter, market))
            continue;
        for (auto it = days.begin(); it != days.end(); ++it)
            m_days[it.key()].add(it.value().statuses);
    }
}

// Null means that no switched-on marketplace has a record for the day. The pointer refers into
// m_days and must not outlive the next setIndex.
const DayMerge* SalesFigures::merged(const QDate& day) const {
    const auto it = m_days.constFind(day.toString(kDay));
    return it == m_days.constEnd() ? nullptr : &*it;
}

// Empty for a day without records, which differs from a day whose records sum to zero. The total
// is the sum of the status amounts, not the totalAmount the records carried.
std::optional<DailySaleItem> SalesFigures::_getSalesForDate(const QDate& day) const {
    const DayMerge* merge = merged(day);
    if (!merge)
        return std::nullopt;
    DailySaleItem item;
    item.date = day.toString(kDay);
    item.statuses = merge->statuses;
    item.totalAmount = merge->total;
    return item;
}

// Subtracting the cancelled part leaves confirmed plus pending, by the sum that DayMerge::add
// maintains.
double SalesFigures::_getConfirmedAndPendingSalesForDate(const QDate& day) const {
    const DayMerge* merge = merged(day);
    return merge ? merge->total - merge->cancelled : 0.0;
}

// The end day is included: 7 days means that day and the six before it.
double SalesFigures::_getSalesForPeriod(const QDateTime& end, int days) const {
    double sum = 0;
    for (int i = 0; i < days; ++i)
        sum += _getConfirmedAndPendingSalesForDate(daysBefore(end, i));
    return sum;
}

SalesSummary SalesFigures::_getSalesSummaryForPeriod(const QDateTime& end, int days) const {
    SalesSummary s;
    for (int i = 0; i < days; ++i) {
        if (const DayMerge* merge = merged(daysBefore(end, i))) {
            s.totalSales += merge->total;
            s.canceledSales += merge->cancelled;
        }
    }
    s.netSales = s.totalSales - s.canceledSales;
    // Share of the gross total: 50 cancelled out of 200 gives 25, with net sales of 150. Without
    // sales the rate is 0 rather than a division by zero.
    s.cancelRate = s.totalSales > 0 ? s.canceledSales / s.totalSales * 100 : 0;
    return s;
}

// Returns one bar per day, oldest first, with zeros for days without records so the time axis has
// no gaps.
QList<DayBar> SalesFigures::dailyBreakdown(const QDateTime& now, int days) const {
    QList<DayBar> bars;
    bars.reserve(days);
    for (int i = 0; i < days; ++i) {
        DayBar bar;
        // With 7 days, i = 0 is six days back and i = 6 is today.
        bar.day = daysBefore(now, days - 1 - i);
        if (const DayMerge* merge = merged(bar.day)) {
            bar.confirmed = merge->confirmed;
            bar.pending = merge->pending;
            bar.cancelled = merge->cancelled;
        }
        bars.append(bar);
    }
    return bars;
}

// Going from 100 to 150 gives 50. A previous value of zero has no ratio, so any positive current
// value reads as 100 and anything else as 0.
double growthPercent(double current, double previous) {
    if (previous != 0)
        return (current - previous) / previous * 100;
    return current > 0 ? 100 : 0;
}

Growth SalesFigures::growth(const QDateTime& now, int days) const {
    Growth g;
    g.current = _getSalesForPeriod(now, days);
    // Moving the end back by the full length makes the windows adjoin: for 7 days, offsets 0 to 6
    // against 7 to 13.
    g.previous = _getSalesForPeriod(now.addMSecs(-qint64(days) * kDayMs), days);
    g.percent = growthPercent(g.current, g.previous);
    return g;
}

Trend SalesFigures::threeMonthTrend(const QDateTime& now) const {
    QList<double> values;
    values.reserve(90);
    double sum = 0;
    for (int i = 0; i < 90; ++i) {
        // Oldest day first, so a positive slope means rising sales.
        values.append(_getConfirmedAndPendingSalesForDate(daysBefore(now, 89 - i)));
        sum += values.last();
    }
    Trend t;
    t.slope = _calculateTrendSlope(values);
    t.average = sum / 90;
    if (t.average > 0)
        t.percent = 89 * t.slope / t.average * 100;
    else
        t.percent = t.slope > 0 ? 100 : t.slope < 0 ? -100 : 0;
    return t;
}

// Least-squares slope with the list position as x, in value per step. For 1, 3, 5 the sums give
// (3·13 − 3·9) / (3·5 − 3·3) = 2. Fewer than two values have no slope and give 0.
double _calculateTrendSlope(const QList<double>& values) {
    const qsizetype n = values.size();
    if (n <= 1)
        return 0;
    double sx = 0, sy = 0, sxy = 0, sxx = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const double x = double(i);
        sx += x;
        sy += values[i];
        sxy += x * values[i];
        sxx += x * x;
    }
    const double den = double(n) * sxx - sx * sx;
    return den == 0 ? 0 : (double(n) * sxy - sx * sy) / den;
}

// Adds up order lines per option and sale records per product in two separate passes, then joins
// both by product id. Option counts come from the orders, the average price from the sales.
QList<ProductSaleStat> productStats(const QList<Product>& products, const OrderIndex& orders,
                                    const ProductSaleIndex& sales, const PlatformFilter& filter,
                                    const QDateTime& now, int days) {
    if (products.isEmpty())
        return {};
    // Local midnight `days` days back, so the first day counts in full whatever the time of `now`.
    const qint64 start = daysBefore(now, days).startOfDay().toMSecsSinceEpoch();

    // Per product key of each index, by position: no text is hashed per line or record.
    struct OptionAcc {
        // Position in orders.options, turned back into text only when the stat is built.
        int option;
        qint64 sold;
        qint64 cancelled;
    };
    std::vector<QList<OptionAcc>> options(size_t(orders.products.texts.size()));
    // Filter answers in the order of orders.markets, so a line needs just its market position.
    QList<bool> orderOn;
    for (const QString& market : orders.markets)
        orderOn.append(isOn(filter, market));
    for (const OrderLineRef& line : orders.lines) {
        if (!orderOn[line.market] || line.orderedAt < start)
            continue;
        QList<OptionAcc>& list = options[size_t(line.product)];
        // A linear search over the options of one product; new ones are appended, which keeps
        // first-seen order for ties in the later sort.
        auto it = std::find_if(list.begin(), list.end(),
                               [&](const OptionAcc& o) { return o.option == line.option; });
        if (it == list.end()) {
            list.append({line.option, 0, 0});
            it = list.end() - 1;
        }
        (line.cancelled ? it->cancelled : it->sold) += line.quantity;
    }

    std::vector<double> amounts(size_t(sales.products.texts.size()), 0.0);
    std::vector<qint64> units(size_t(sales.products.texts.size()), 0);
    QList<bool> saleOn;
    for (const QString& market : sales.markets)
        saleOn.append(isOn(filter, market));
    for (const ProductSaleRef& record : sales.records) {
        if (!saleOn[record.market] || record.dayMs < start)
            continue;
        amounts[size_t(record.product)] += record.soldAmount;
        units[size_t(record.product)] += record.soldUnits;
    }

    QList<ProductSaleStat> stats;
    for (const Product& product : products) {
        // The two indexes number products independently, so `o` is valid only for `options` and
        // `p` only for `amounts` and `units`. A negative position means the index does not know
        // the product.
        const int o = orders.products.findNumber(product.id);
        const int p = sales.products.findNumber(product.id);
        const QList<OptionAcc> none;
        const QList<OptionAcc>& productOptions = o >= 0 ? options[size_t(o)] : none;
        const double amount = p >= 0 ? amounts[size_t(p)] : 0.0;
        const qint64 unitSum = p >= 0 ? units[size_t(p)] : 0;
        // Products with neither sold units nor order lines in the window get no row.
        if (unitSum == 0 && productOptions.isEmpty())
            continue;
        ProductSaleStat stat;
        stat.productName = product.name;
        stat.costPrice = product.price;
        // Revenue per sold unit: 30000 over 3 units gives 10000. Without units it stays 0, which
        // marginRows uses to leave the product out.
        stat.averageSalePrice = unitSum >= 1 ? amount / double(unitSum) : 0;
        stat.options.reserve(productOptions.size());
        for (const OptionAcc& acc : productOptions)
            stat.options.append({orders.options.texts[acc.option], acc.sold, acc.cancelled});
        // Most ordered option first, cancelled units included; the stable sort keeps ties in
        // first-seen order.
        std::stable_sort(stat.options.begin(), stat.options.end(),
                         [](const OptionSaleStat& a, const OptionSaleStat& b) {
                             return a.soldCount + a.canceledCount > b.soldCount + b.canceledCount;
                         });
        for (const OptionSaleStat& opt : std::as_const(stat.options)) {
            stat.totalSoldCount += opt.soldCount;
            stat.totalCanceledCount += opt.canceledCount;
        }
        stats.append(std::move(stat));
    }
    std::stable_sort(stats.begin(), stats.end(), [](const ProductSaleStat& a, const ProductSaleStat& b) {
        return a.totalCount() > b.totalCount();
    });
    return stats;
}

// Number of whole 24-hour spans since the order, 0 to 59, or nothing outside that window. An order
// exactly 60 days old is already out.
std::optional<int> forecastSlot(qint64 orderedAtMs, qint64 nowMs) {
    if (orderedAtMs <= nowMs - 60 * kDayMs)
        return std::nullopt;
    // Truncation puts a time less than a day ahead of `now` into slot 0; a full day or more ahead
    // gives a negative value and is rejected.
    const qint64 ago = (nowMs - orderedAtMs) / kDayMs; // truncated toward zero
    if (ago < 0 || ago > 59)
        return std::nullopt;
    return int(ago);
}

// Expects next week's demand from 60 days of orders. Nothing is returned when there are no
// products or orders to judge by, while an empty list means no product reached the threshold.
std::optional<QList<Recommendation>> predictions(const QList<Product>& products, const OrderIndex& orders,
                                                 bool ordersEmpty, const QDateTime& now) {
    if (products.isEmpty() || ordersEmpty)
        return std::nullopt;
    const qint64 nowMs = now.toMSecsSinceEpoch();
    // Keyed by product position; the array index is days ago, so slot 0 is the newest.
    QHash<int, std::array<double, 60>> byDay;
    for (const OrderLineRef& line : orders.lines) {
        const auto slot = forecastSlot(line.orderedAt, nowMs);
        if (!slot)
            continue;
        const int ago = *slot;
        auto it = byDay.find(line.product);
        if (it == byDay.end())
            it = byDay.insert(line.product, std::array<double, 60>{});
        (*it)[ago] += double(line.quantity);
    }

    // x = 0…59 with today at 59.
    constexpr double n = 60, sx = 59.0 * 60 / 2, sxx = 59.0 * 60 * 119 / 6;
    // sx is 1770 and sxx 70210, so this is 60·70210 − 1770² = 1079700, the same for every product
    // because x always runs over the same 60 days.
    constexpr double den = n * sxx - sx * sx;
    QList<Recommendation> out;
    for (const Product& product : products) {
        const auto it = byDay.constFind(orders.products.findNumber(product.id));
        if (it == byDay.constEnd())
            continue;
        double sy = 0, sxy = 0;
        for (int x = 0; x < 60; ++x) {
            // Flips days ago into running time: x = 59 reads slot 0. Days without orders count as
            // 0 and pull the line down.
            const double y = (*it)[59 - x];
            sy += y;
            sxy += x * y;
        }
        const double slope = den == 0 ? 0 : (n * sxy - sx * sy) / den;
        const double intercept = (sy - slope * sx) / n;
        double forecast = 0;
        // Extends the line to the coming seven days, x = 60 to 66. Days where it falls below zero
        // add nothing instead of reducing the others.
        for (int k = 1; k <= 7; ++k) {
            const double term = intercept + slope * (59 + k);
            if (term > 0)
                forecast += term;
        }
        double recent = 0;
        for (int d = 0; d < 7; ++d)
            recent += (*it)[d];
        // Equal weight for the trend and the last seven slots. A steady one unit a day gives 7
        // from each and so 7. The threshold applies before rounding: 2.9 is dropped although it
        // would round to 3.
        const double expected = 0.5 * forecast + 0.5 * recent;
        if (expected < 3)
            continue;
        Recommendation r;
        r.name = product.name;
        r.imageUrl = product.imageUrl;
        r.quantity = qint64(std::round(expected));
        r.slope = slope;
        r.expected = expected;
        // The slope is in units per day, and both limits, 0.05 and -0.05, belong to the steady
        // band.
        if (slope > 0.05) {
            r.trendBadge = QStringLiteral("상승세 📈");
            r.badgeColor = kRiseRed;
        } else if (slope >= -0.05) {
            r.trendBadge = QStringLiteral("꾸준함 ⭐");
            r.badgeColor = kSteadyOrange;
        } else {
            r.trendBadge = QStringLiteral("하락세 📉");
            r.badgeColor = kFallBlue;
        }
        out.append(std::move(r));
    }
    // Sorted by the rounded quantity, so products that round alike keep their order from
    // `products`.
    std::stable_sort(out.begin(), out.end(), [](const Recommendation& a, const Recommendation& b) {
        return a.quantity > b.quantity;
    });
    return out;
}

// Margin as a percentage of the sale price: cost 6000 sold at 10000 gives 40. A cost of zero or
// less counts as full margin. With a positive cost the average sale price must not be zero, which
// marginRows and shownRate ensure before calling.
double sortRate(const ProductSaleStat& stat) {
    if (stat.costPrice <= 0)
        return 100;
    return (stat.averageSalePrice - stat.costPrice) / stat.averageSalePrice * 100;
}

// The rate for display, with 0 for a product that has no average sale price.
double shownRate(const ProductSaleStat& stat) {
    if (stat.averageSalePrice <= 0)
        return 0;
    return sortRate(stat);
}

QList<ProductSaleStat> marginRows(const QList<ProductSaleStat>& stats) {
    QList<ProductSaleStat> rows;
    for (const ProductSaleStat& s : stats)
        if (s.averageSalePrice > 0)
            rows.append(s);
    std::stable_sort(rows.begin(), rows.end(), [](const ProductSaleStat& a, const ProductSaleStat& b) {
        // Equal rates are decided by the margin per unit. That matters for products without a
        // cost, which all share the rate 100.
        const double ra = sortRate(a), rb = sortRate(b);
        if (ra != rb)
            return ra > rb;
        return a.averageSalePrice - a.costPrice > b.averageSalePrice - b.costPrice;
    });
    return rows;
}

// Case-insensitive substring match on the name; the incoming order is kept, and an empty search
// returns every row.
QList<ProductSaleStat> searched(const QList<ProductSaleStat>& stats, const QString& search) {
    if (search.isEmpty())
        return stats;
    const QString needle = search.toLower();
    QList<ProductSaleStat> out;
    for (const ProductSaleStat& s : stats)
        if (s.productName.toLower().contains(needle))
            out.append(s);
    return out;
}

// Rounds up: 21 rows at 10 a page make 3 pages. No rows still make one page, which also keeps the
// bounds in clampPage valid. `size` must be positive.
int pageCount(qsizetype rows, int size) {
    return rows > 0 ? int((rows + size - 1) / size) : 1;
}

// Pages count from 1 here.
int clampPage(int page, qsizetype rows, int size) {
    return std::clamp(page, 1, pageCount(rows, size));
}

Scale scaleFor(const QList<DayBar>& bars) {
    double largest = 0;
    for (const DayBar& bar : bars)
        largest = std::max(largest, bar.total());
    Scale s;
    // Leaves a tenth of headroom above the tallest bar: 200000 gives a top of 220000 and steps of
    // 55000. Without sales a fixed top keeps the axis from collapsing.
    s.top = largest > 0 ? largest * 1.1 : 100000;
    s.interval = std::round(s.top / 4);
    // A very small top rounds to a step of 0, which could not divide an axis.
    if (s.interval < 1)
        s.interval = 25000;
    return s;
}

// Zero gets no label. From 10000 the value is shown in ten-thousands with at most one decimal:
// 25000 becomes "2.5만" and 30000 "3만", while 9999 stays "9,999".
QString axisLabel(double value) {
    if (value == 0)
        return {};
    if (value >= 10000) {
        QString text = QString::number(value / 10000, 'f', 1);
        if (text.endsWith(QLatin1String(".0")))
            text.chop(2);
        return text + QStringLiteral("만");
    }
    return QLocale(QLocale::English).toString(qint64(std::trunc(value)));
}

// Days between two axis labels: every day up to a week, every fifth up to 30 days, every fifteenth
// beyond.
int labelStep(int days) {
    return days <= 7 ? 1 : days <= 30 ? 5 : 15;
}

// The fixed English locale gives comma grouping whatever the system language. Fractions are cut
// toward zero, not rounded: 1234.9 shows as "1,234".
QString money(double value) {
    return QLocale(QLocale::English).toString(qint64(std::trunc(value)));
}

} // namespace sale_figures
