#include "http/product_routes.h"

#include "http/answer_cache.h"
#include "http/http_error.h"
#include "http/json_body.h"
#include "http/json_fields.h"
#include "http/reply.h"
#include "http/request.h"
#include "http/router.h"
#include "store/catalog_repository.h"
#include "store/database.h"
#include "store/rows.h"
#include "util/json_writer.h"

#include <nlohmann/json.hpp>

#include <set>

namespace zorv::server {

namespace {

using nlohmann::json;

constexpr std::size_t kSmallBody = 16 * 1024;
constexpr double kMaxPrice = 1e10;
constexpr std::size_t kMaxLinked = 4;

// {"data": [...], "result": true} as the JSON library wrote it from a document: keys sorted.
std::string renderProducts(const std::vector<ProductRecord>& products) {
    using namespace jsonw;
    std::string out;
    out.reserve(products.size() * 600 + 64);
    out += "{\"data\":[";
    for (std::size_t i = 0; i < products.size(); ++i) {
        const ProductRecord& p = products[i];
        if (i)
            out += ',';
        auto number = [&](const char* market) {
            const auto it = p.platformNos.find(market);
            if (it == p.platformNos.end())
                out += "null";
            else
                dumpString(out, it->second);
        };
        out += "{\"ably_no\":", number("ably");
        out += ",\"cafe24_no\":", number("cafe24");
        out += ",\"id\":", integer(out, p.id);
        out += ",\"naver_no\":", number("naver");
        out += ",\"options\":[";
        for (std::size_t k = 0; k < p.options.size(); ++k) {
            const OptionRecord& o = p.options[k];
            if (k)
                out += ',';
            out += "{\"id\":", integer(out, o.id);
            out += ",\"option_config\":", dumpString(out, o.config.empty() ? "단일 상품" : o.config);
            out += ",\"option_name\":", dumpString(out, o.name), out += '}';
        }
        out += "],\"represent_image_url\":", dumpString(out, p.imageUrl);
        out += ",\"represent_product_name\":", dumpString(out, p.name);
        out += ",\"represent_reg_date\":", dumpString(out, p.regDate);
        out += ",\"represent_sale_price\":", dumpReal(out, p.price);
        out += ",\"zigzag_no\":", number("zigzag"), out += '}';
    }
    out += "],\"result\":true}";
    return out;
}

std::int64_t productId(const json& body) {
    return fields::integer(body, "productId", 1, INT64_MAX);
}

} // namespace

void installProductRoutes(Router& router, Database& db, AnswerCache& cache) {
    cache.define("product", kProducts, [](soci::session& s, std::int64_t user) {
        return renderProducts(CatalogRepository(s, user).products());
    });
    auto list = [&cache](const Request& r) { return cache.answer(r, "product"); };
    router.get("/service/product", list);
    router.get("/service/product/reload", list);

    router.get("/service/product/:id/stat", [&db](const Request& r) {
        const auto user = r.user().userId;
        const std::string& text = r.params.at("id");
        if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
            throw HttpError::notFound("상품을 찾을 수 없습니다.");
        const std::int64_t id = std::stoll(text);
        const auto listings =
            db.read([&](soci::session& s) { return CatalogRepository(s, user).listingsOf(id); });
        if (!listings)
            throw HttpError::notFound("상품을 찾을 수 없습니다.");
        json data = json::array();
        for (const ListingRecord& l : *listings)
            data.push_back({{"platform", l.platform},
                            {"platform_no", l.platformNo},
                            {"product_name", l.productName},
                            {"image_url", l.imageUrl},
                            {"sale_price", l.price}});
        return Reply::ok(data);
    });

    router.post(
        "/service/product/link",
        [&db](const Request& r) {
            const auto user = r.user().userId;
            static const BodyShape shape = fields::listBody("productIds", kMaxLinked);
            const JsonBody body(r.body, shape);
            const json& items = fields::array(body.value(), "productIds", kMaxLinked);
            std::vector<std::int64_t> ids;
            std::set<std::int64_t> seen;
            for (const json& item : items) {
                if (!item.is_number_integer() || item.get<std::int64_t>() < 1)
                    throw HttpError::badRequest("'productIds' 값은 상품 번호 목록이어야 합니다.");
                if (!seen.insert(item.get<std::int64_t>()).second)
                    throw HttpError::badRequest("같은 상품이 두 번 들어 있습니다.");
                ids.push_back(item.get<std::int64_t>());
            }
            if (ids.size() < 2)
                throw HttpError::badRequest("연결할 상품을 두 개 이상 골라 주세요.");
            db.writeFor(user, [&](soci::session& s) {
                switch (CatalogRepository(s, user).link(ids, r.user().username)) {
                case CatalogRepository::LinkOutcome::Linked:
                    return;
                case CatalogRepository::LinkOutcome::UnknownProduct:
                    throw HttpError::badRequest("상품을 찾을 수 없습니다.");
                case CatalogRepository::LinkOutcome::SharedMarketplace:
                    throw HttpError::badRequest("같은 마켓에 등록된 상품끼리는 연결할 수 없습니다.");
                }
            });
            return Reply::ok();
        },
        kSmallBody);

    router.post(
        "/service/product/unlink",
        [&db](const Request& r) {
            const auto user = r.user().userId;
            const JsonBody body(r.body);
            const auto id = productId(body.value());
            const std::string platform = fields::text(body.value(), "platform", 32, false);
            std::int64_t created = 0;
            db.writeFor(user, [&](soci::session& s) {
                switch (CatalogRepository(s, user).unlink(id, platform, &created)) {
                case CatalogRepository::UnlinkOutcome::Unlinked:
                    return;
                case CatalogRepository::UnlinkOutcome::UnknownProduct:
                    throw HttpError::notFound("상품을 찾을 수 없습니다.");
                case CatalogRepository::UnlinkOutcome::UnknownPlatform:
                    throw HttpError::badRequest("이 상품은 해당 마켓에 등록되어 있지 않습니다.");
                case CatalogRepository::UnlinkOutcome::OnlyListing:
                    throw HttpError::badRequest("하나뿐인 마켓 등록은 해제할 수 없습니다.");
                }
            });
            return Reply::ok({{"productId", created}});
        },
        kSmallBody);

    router.post(
        "/service/product/change-name",
        [&db](const Request& r) {
            const auto user = r.user().userId;
            const JsonBody body(r.body);
            const auto id = productId(body.value());
            const std::string name = fields::text(body.value(), "productName", 200, false);
            if (!db.writeFor(user,
                             [&](soci::session& s) { return CatalogRepository(s, user).rename(id, name); }))
                throw HttpError::notFound("상품을 찾을 수 없습니다.");
            return Reply::ok();
        },
        kSmallBody);

    router.post(
        "/service/product/change-price",
        [&db](const Request& r) {
            const auto user = r.user().userId;
            const JsonBody body(r.body);
            const auto id = productId(body.value());
            const double price = fields::number(body.value(), "productPrice", 0, kMaxPrice);
            if (!db.writeFor(user,
                             [&](soci::session& s) { return CatalogRepository(s, user).reprice(id, price); }))
                throw HttpError::notFound("상품을 찾을 수 없습니다.");
            return Reply::ok();
        },
        kSmallBody);
}

} // namespace zorv::server
