#include "http/order_routes.h"

#include "http/answer_cache.h"
#include "http/http_error.h"
#include "http/idempotency.h"
#include "http/json_body.h"
#include "http/json_fields.h"
#include "http/reply.h"
#include "http/request.h"
#include "http/router.h"
#include "store/catalog_repository.h"
#include "store/database.h"
#include "store/order_repository.h"
#include "store/rows.h"
#include "store/stock_history.h"
#include "util/iso_time.h"

#include <nlohmann/json.hpp>

#include <iterator>
#include <optional>
#include <set>

namespace zorv::server {

namespace {

using nlohmann::json;
using Kind = StockRepository::Kind;

constexpr std::size_t kSmallBody = 16 * 1024;
constexpr std::size_t kBulkBody = 512 * 1024;
constexpr std::size_t kMaxItems = 5000;
constexpr std::int64_t kMaxQuantity = 1'000'000;
// A running total never grows past this, however many adds arrive.
constexpr std::int64_t kMaxHeld = 1'000'000'000;

struct Item {
    std::int64_t optionId;
    std::int64_t quantity;
};

std::string rowLabel(std::size_t i) {
    return std::to_string(i + 1) + "번째 항목: ";
}

Item readItem(const json& object, std::int64_t minQuantity, const std::string& where = {}) {
    return {fields::integer(object, "optionId", 1, INT64_MAX, where),
            fields::integer(object, "quantity", minQuantity, kMaxQuantity, where)};
}

std::vector<Item> readItems(const std::string& body, std::int64_t minQuantity) {
    static const BodyShape shape = fields::listBody("items", kMaxItems);
    const JsonBody parsed(body, shape);
    const json& list = fields::array(parsed.value(), "items", kMaxItems);
    std::vector<Item> items;
    std::set<std::int64_t> seen;
    for (std::size_t i = 0; i < list.size(); ++i) {
        items.push_back(readItem(list[i], minQuantity, rowLabel(i)));
        if (!seen.insert(items.back().optionId).second)
            throw HttpError::badRequest(rowLabel(i) + "같은 옵션이 두 번 들어 있습니다.");
    }
    return items;
}

// Every option must be this user's before anything changes.
void requireOptions(soci::session& s, std::int64_t user, const std::vector<Item>& items) {
    CatalogRepository catalog(s, user);
    for (std::size_t i = 0; i < items.size(); ++i)
        if (!catalog.ownsOption(items[i].optionId))
            throw HttpError::badRequest((items.size() > 1 ? rowLabel(i) : std::string()) +
                                        "옵션을 찾을 수 없습니다.");
}

void add(StockRepository& stock, Kind kind, const Item& item, const StockCause& cause) {
    const std::int64_t total = stock.quantity(kind, item.optionId) + item.quantity;
    if (total > kMaxHeld)
        throw HttpError::badRequest("수량이 너무 큽니다.");
    stock.set(kind, item.optionId, total, cause);
}

StockCause causeOf(const Request& r, StockReason reason) {
    return {reason, r.user().username};
}

constexpr std::int64_t kHistoryPageSize = 50;
constexpr std::int64_t kMaxHistoryPageSize = 200;

// A whole number of the query string, refused in the words of the body fields; absent gives `fallback`.
std::int64_t queryInteger(const Request& r, const char* key, std::int64_t min, std::int64_t max,
                          std::optional<std::int64_t> fallback = std::nullopt) {
    const auto [first, last] = r.query.equal_range(key);
    const std::string name = std::string("'") + key + "' ";
    if (first == last || first->second.empty()) {
        if (fallback && first == last)
            return *fallback;
        throw HttpError::badRequest(name + "값이 필요합니다.");
    }
    if (std::next(first) != last)
        throw HttpError::badRequest(name + "값이 여러 번 들어 있습니다.");
    const std::string& text = first->second;
    if (text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        throw HttpError::badRequest(name + "값은 정수여야 합니다.");
    const std::int64_t value = std::stoll(text);
    if (value < min || value > max)
        throw HttpError::badRequest(name + "값이 허용 범위를 벗어났습니다.");
    return value;
}

json historyJson(const StockHistoryRow& row) {
    return {{"id", row.id},         {"optionId", row.optionId},     {"kind", row.kind},
            {"before", row.before}, {"after", row.after},           {"reason", row.reason},
            {"who", row.actor},     {"at", isotime::format(row.at)}};
}

json stockJson(const std::vector<StockRecord>& records) {
    json out = json::array();
    for (const StockRecord& r : records)
        out.push_back({{"option_id", r.optionId},
                       {"product_id", r.productId},
                       {"product_name", r.productName},
                       {"option_config", r.optionConfig.empty() ? "단일 상품" : r.optionConfig},
                       {"image_url", r.imageUrl},
                       {"quantity", r.quantity}});
    return out;
}

} // namespace

void installStockRoutes(Router& router, Database& db, AnswerCache& cache) {
    // Rows carry their product's name, picture and option text, so a catalogue change renders it again too.
    cache.define("stock", kStock | kProducts, [](soci::session& s, std::int64_t user) {
        StockRepository stock(s, user);
        return Reply::json({{"result", true},
                            {"backorders", stockJson(stock.list(Kind::Backorder))},
                            {"inventories", stockJson(stock.list(Kind::Inventory))}})
            .body;
    });
    router.get("/service/stock", [&cache](const Request& r) { return cache.answer(r, "stock"); });

    // One option's changes, newest first. An option that is not the caller's is not found, as a product is.
    router.get("/service/stock/history", [&db](const Request& r) {
        const auto user = r.user().userId;
        const std::int64_t option = queryInteger(r, "optionId", 1, INT64_MAX);
        const std::int64_t page = queryInteger(r, "page", 1, 1'000'000, 1);
        const std::int64_t size = queryInteger(r, "size", 1, kMaxHistoryPageSize, kHistoryPageSize);
        auto rows = db.read([&](soci::session& s) {
            if (!CatalogRepository(s, user).ownsOption(option))
                throw HttpError::notFound("옵션을 찾을 수 없습니다.");
            // One row past the page tells whether another follows.
            return StockHistory(s, user).ofOption(option, (page - 1) * size, size + 1);
        });
        const bool more = static_cast<std::int64_t>(rows.size()) > size;
        if (more)
            rows.pop_back();
        json items = json::array();
        for (const StockHistoryRow& row : rows)
            items.push_back(historyJson(row));
        return Reply::ok({{"items", items}, {"page", page}, {"size", size}, {"hasMore", more}});
    });

    for (const Kind kind : {Kind::Inventory, Kind::Backorder}) {
        const std::string base =
            kind == Kind::Inventory ? "/service/stock/inventory" : "/service/stock/backorder";
        router.post(
            base + "/add",
            [&db, kind](const Request& r) {
                const auto user = r.user().userId;
                const JsonBody body(r.body);
                Item item{fields::integer(body.value(), "optionId", 1, INT64_MAX), 1};
                if (body.has("quantity"))
                    item.quantity = fields::integer(body.value(), "quantity", 1, kMaxQuantity);
                return writeOnce(db, r, [&](soci::session& s) {
                    requireOptions(s, user, {item});
                    StockRepository stock(s, user);
                    add(stock, kind, item, causeOf(r, StockReason::Manual));
                    return Reply::ok();
                });
            },
            kSmallBody);

        router.post(
            base + "/update-bulk",
            [&db, kind](const Request& r) {
                const auto user = r.user().userId;
                const auto items = readItems(r.body, 0);
                db.writeFor(user, [&](soci::session& s) {
                    requireOptions(s, user, items);
                    StockRepository stock(s, user);
                    const StockCause cause = causeOf(r, StockReason::Manual);
                    for (const Item& item : items)
                        stock.set(kind, item.optionId, item.quantity, cause);
                });
                return Reply::ok();
            },
            kBulkBody);
    }

    router.post(
        "/service/stock/backorder/add-bulk",
        [&db](const Request& r) {
            const auto user = r.user().userId;
            const auto items = readItems(r.body, 1);
            return writeOnce(db, r, [&](soci::session& s) {
                requireOptions(s, user, items);
                StockRepository stock(s, user);
                const StockCause cause = causeOf(r, StockReason::Wholesale);
                for (const Item& item : items)
                    add(stock, Kind::Backorder, item, cause);
                return Reply::ok();
            });
        },
        kBulkBody);

    router.post(
        "/service/stock/backorder/arrive",
        [&db](const Request& r) {
            const auto user = r.user().userId;
            const JsonBody body(r.body);
            const Item item = readItem(body.value(), 1);
            return writeOnce(db, r, [&](soci::session& s) {
                requireOptions(s, user, {item});
                StockRepository stock(s, user);
                const std::int64_t onOrder = stock.quantity(Kind::Backorder, item.optionId);
                if (item.quantity > onOrder)
                    throw HttpError::badRequest("미송 수량(" + std::to_string(onOrder) +
                                                "개)을 초과할 수 없습니다.");
                const StockCause cause = causeOf(r, StockReason::Arrival);
                stock.set(Kind::Backorder, item.optionId, onOrder - item.quantity, cause);
                add(stock, Kind::Inventory, item, cause);
                return Reply::ok();
            });
        },
        kSmallBody);
}

} // namespace zorv::server
