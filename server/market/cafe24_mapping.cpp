#include "market/cafe24_mapping.h"

#include "market/json_text.h"
#include "util/iso_time.h"
#include "util/text.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

namespace zorv::server::cafe24 {

namespace {

using nlohmann::json;

constexpr std::int64_t kKoreaOffsetMs = 9 * 3'600'000LL;

std::string percentEncoded(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '.' || c == '~')
            out += static_cast<char>(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Korean wall-clock time without a zone ("2021-03-01T14:00:00.000"); a zone, when present, wins.
std::optional<std::int64_t> koreanTime(const std::string& value) {
    const auto parsed = isotime::parse(value);
    if (!parsed)
        return std::nullopt;
    const bool zoned =
        value.size() > 19 && (value.back() == 'Z' || value.find('+', 19) != std::string::npos ||
                              value.find('-', 19) != std::string::npos);
    return zoned ? *parsed : *parsed - kKoreaOffsetMs;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) {
        if (p.empty())
            continue;
        if (!out.empty())
            out += " / ";
        out += p;
    }
    return out;
}

// The item codes of the mall and what each means here. C/R/E requests keep the status the line had
// before the claim (order_status_before_cs); refusals likewise, with the claim cleared.
enum class Rule { Fixed, BeforeCs };
struct Mapping {
    Rule rule;
    const char* status; // Fixed
    const char* claim;  // nullptr: none
};
const std::map<std::string, Mapping>& table() {
    static const std::map<std::string, Mapping> t = [] {
        std::map<std::string, Mapping> m;
        auto fixed = [&](std::initializer_list<const char*> codes, const char* status, const char* claim) {
            for (const char* c : codes)
                m[c] = {Rule::Fixed, status, claim};
        };
        auto before = [&](std::initializer_list<const char*> codes, const char* claim) {
            for (const char* c : codes)
                m[c] = {Rule::BeforeCs, nullptr, claim};
        };
        // N02 appears twice in the mall's list (주문접수중, 입금전-카드결제대기): not payable yet either way.
        fixed({"N00", "N02", "N03"}, "PAYMENT_WAITING", nullptr);
        // N01 is the replacement item of an exchange: it still has to be shipped. [unverified]
        fixed({"N01", "N10", "N20", "N21", "N22"}, "PAYED", nullptr);
        fixed({"N30"}, "DELIVERING", nullptr);
        fixed({"N40"}, "DELIVERED", nullptr);
        fixed({"N50"}, "PURCHASE_DECIDED", nullptr);
        before({"C00", "C10", "C34", "C35", "C36"}, "CANCEL_REQUEST");
        before({"C11", "R11", "E11"}, nullptr);
        fixed({"C40", "C41", "C42", "C43"}, "CANCELED", nullptr);
        fixed({"C47", "C48", "C49"}, "CANCELED_BY_NOPAYMENT", nullptr);
        fixed({"R00", "R10", "R12", "R13", "R20", "R30", "R31", "R34", "R36"}, "DELIVERED", "RETURN_REQUEST");
        fixed({"R40", "R41", "R42", "R43"}, "RETURNED", nullptr);
        fixed({"E00", "E10", "E12", "E13", "E20", "E30", "E31", "E32", "E33", "E34", "E35", "E36"},
              "DELIVERED", "EXCHANGE_REQUEST");
        fixed({"E40"}, "EXCHANGED", nullptr);
        return m;
    }();
    return t;
}

} // namespace

const char* const kScopes = "mall.read_product,mall.write_product,mall.read_order,mall.write_order,"
                            "mall.read_community,mall.write_community,mall.read_shipping,mall.read_store,"
                            "mall.read_salesreport";

std::string apiRoot(const std::string& pattern, const std::string& mallId) {
    std::string out = pattern;
    for (std::size_t at; (at = out.find("{mall_id}")) != std::string::npos;)
        out.replace(at, 9, mallId);
    while (!out.empty() && out.back() == '/')
        out.pop_back();
    return out;
}

std::string authorizeUrl(const std::string& root, const std::string& clientId, const std::string& state,
                         const std::string& redirectUri) {
    return root + "/api/v2/oauth/authorize?response_type=code&client_id=" + percentEncoded(clientId) +
           "&state=" + percentEncoded(state) + "&redirect_uri=" + percentEncoded(redirectUri) +
           "&scope=" + percentEncoded(kScopes);
}

std::optional<Tokens> tokensFrom(const json& answer) {
    if (!answer.is_object())
        return std::nullopt;
    Tokens t;
    t.accessToken = jsonText(answer, "access_token");
    t.refreshToken = jsonText(answer, "refresh_token");
    const auto access = koreanTime(jsonText(answer, "expires_at"));
    const auto refresh = koreanTime(jsonText(answer, "refresh_token_expires_at"));
    if (t.accessToken.empty() || t.refreshToken.empty() || !access || !refresh)
        return std::nullopt;
    t.accessExpiresAt = *access;
    t.refreshExpiresAt = *refresh;
    return t;
}

MarketCredentials credentialsWith(MarketCredentials c, const Tokens& t) {
    c["accessToken"] = t.accessToken;
    c["refreshToken"] = t.refreshToken;
    c["accessExpiresAt"] = std::to_string(t.accessExpiresAt);
    c["refreshExpiresAt"] = std::to_string(t.refreshExpiresAt);
    return c;
}

std::optional<Tokens> tokensOf(const MarketCredentials& c) {
    auto field = [&](const char* key) {
        const auto it = c.find(key);
        return it == c.end() ? std::string() : it->second;
    };
    Tokens t{field("accessToken"), field("refreshToken"), 0, 0};
    if (t.accessToken.empty() || t.refreshToken.empty())
        return std::nullopt;
    t.accessExpiresAt = std::strtoll(field("accessExpiresAt").c_str(), nullptr, 10);
    t.refreshExpiresAt = std::strtoll(field("refreshExpiresAt").c_str(), nullptr, 10);
    return t;
}

LineState lineState(const std::string& code, const std::string& beforeCs) {
    const auto it = table().find(code);
    if (it == table().end())
        return {code, std::nullopt};
    const Mapping& m = it->second;
    std::optional<std::string> claim = m.claim ? std::optional<std::string>(m.claim) : std::nullopt;
    if (m.rule == Rule::Fixed)
        return {m.status, claim};
    // The status before the claim is one of the plain codes; anything else reads as paid.
    const auto before = table().find(beforeCs);
    const bool plain = before != table().end() && before->second.rule == Rule::Fixed &&
                       !before->second.claim && beforeCs.size() == 3 && beforeCs[0] == 'N';
    return {plain ? before->second.status : "PAYED", claim};
}

bool isClaimCode(const std::string& code) {
    return !code.empty() && (code[0] == 'C' || code[0] == 'R' || code[0] == 'E') && table().count(code);
}

double money(const json& value) {
    if (value.is_number())
        return value.get<double>();
    if (value.is_string()) {
        const std::string s = value.get<std::string>();
        char* end = nullptr;
        const double d = std::strtod(s.c_str(), &end);
        return end && end != s.c_str() ? d : 0;
    }
    return 0;
}

std::string utcTime(const json& value) {
    if (!value.is_string())
        return {};
    const auto ms = koreanTime(value.get<std::string>());
    return ms ? isotime::format(*ms) : std::string();
}

ListingData::Option variantOption(const json& variant) {
    std::vector<std::string> values, names;
    // Variant options as [{"name": "색상", "value": "블랙"}, …]. [unverified: key names]
    const auto options = variant.find("options");
    if (options != variant.end() && options->is_array())
        for (const json& o : *options)
            if (o.is_object()) {
                values.push_back(jsonText(o, "value"));
                names.push_back(jsonText(o, "name"));
            }
    return {joined(values), joined(names), jsonText(variant, "variant_code")};
}

ListingData listingFrom(const json& product) {
    ListingData l;
    l.platformNo = jsonText(product, "product_no");
    l.name = jsonText(product, "product_name");
    l.price = money(product.value("price", json()));
    l.imageUrl = jsonText(product, "list_image");
    if (l.imageUrl.empty())
        l.imageUrl = jsonText(product, "detail_image");
    l.regDate = utcTime(product.value("created_date", json()));
    const auto variants = product.find("variants");
    // A product without options still has one variant (no option values): no option of its own here.
    if (jsonText(product, "has_option") == "T" && variants != product.end() && variants->is_array())
        for (const json& v : *variants) {
            if (!v.is_object())
                continue;
            ListingData::Option o = variantOption(v);
            if (o.config.empty())
                continue;
            l.options.push_back(std::move(o));
        }
    return l;
}

OrderData orderFrom(const json& order, const std::map<std::string, std::string>& optionOf) {
    OrderData o;
    o.orderNo = jsonText(order, "order_id");
    o.orderDate = utcTime(order.value("order_date", json()));
    if (o.orderDate.empty())
        o.orderDate = utcTime(order.value("payment_date", json()));
    o.buyerName = jsonText(order, "billing_name");
    const auto receivers = order.find("receivers");
    if (receivers != order.end() && receivers->is_array() && !receivers->empty() &&
        receivers->front().is_object()) {
        const json& r = receivers->front();
        o.receiver.name = jsonText(r, "name");
        o.receiver.phone = jsonText(r, "cellphone");
        if (o.receiver.phone.empty())
            o.receiver.phone = jsonText(r, "phone");
        o.receiver.zipCode = jsonText(r, "zipcode");
        o.receiver.address = trimmed(jsonText(r, "address1") + " " + jsonText(r, "address2"));
        if (o.receiver.address.empty())
            o.receiver.address = jsonText(r, "address_full");
        o.receiver.memo = jsonText(r, "shipping_message");
    }
    const auto items = order.find("items");
    if (items == order.end() || !items->is_array())
        return o;
    for (const json& item : *items) {
        if (!item.is_object())
            continue;
        OrderLineData line;
        line.productOrderNo = jsonText(item, "order_item_code");
        line.platformNo = jsonText(item, "product_no");
        line.platformOptionId = jsonText(item, "variant_code");
        const auto option = optionOf.find(line.platformOptionId);
        line.optionConfig = option != optionOf.end() ? option->second : jsonText(item, "option_value");
        line.quantity =
            item.value("quantity", json(1)).is_number_integer() ? item["quantity"].get<std::int64_t>() : 1;
        const json paid = item.value("payment_amount", json());
        if (!paid.is_null())
            line.amount = money(paid);
        else // Without 할인금액 자동계산 the mall leaves payment_amount null. [unverified formula]
            line.amount =
                (money(item.value("product_price", json())) + money(item.value("option_price", json()))) *
                    static_cast<double>(line.quantity) -
                money(item.value("additional_discount_price", json())) -
                money(item.value("coupon_discount_price", json()));
        line.status =
            lineState(jsonText(item, "order_status"), jsonText(item, "order_status_before_cs")).status;
        if (line.productOrderNo.empty() || line.platformNo.empty())
            continue;
        o.lines.push_back(std::move(line));
    }
    return o;
}

std::optional<ClaimData> claimFrom(const json& item) {
    const std::string code = jsonText(item, "order_status");
    if (!isClaimCode(code))
        return std::nullopt;
    const LineState state = lineState(code, jsonText(item, "order_status_before_cs"));
    ClaimData c;
    c.productOrderNo = jsonText(item, "order_item_code");
    c.claimStatus = state.claim;
    // A finished claim sets the line's status; a request or a refusal leaves the status to the order.
    if (!state.claim && (state.status == "CANCELED" || state.status == "CANCELED_BY_NOPAYMENT" ||
                         state.status == "RETURNED" || state.status == "EXCHANGED"))
        c.status = state.status;
    return c;
}

std::string maskedName(const std::string& name) {
    if (name.empty())
        return {};
    std::size_t first = 1;
    while (first < name.size() && (static_cast<unsigned char>(name[first]) & 0xC0) == 0x80)
        ++first;
    return name.substr(0, first) + "**";
}

InquiryData inquiryFrom(const json& article, bool answered, const std::string& productName) {
    InquiryData q;
    q.marketId = "article-" + jsonText(article, "board_no") + "-" + jsonText(article, "article_no");
    q.title = jsonText(article, "title");
    q.content = jsonText(article, "content");
    q.productName = productName;
    q.customerName = maskedName(jsonText(article, "writer"));
    q.answered = answered;
    q.date = utcTime(article.value("created_date", json()));
    return q;
}

ReviewData reviewFrom(const json& article, bool answered, const std::string& productName) {
    ReviewData r;
    r.marketId = "article-" + jsonText(article, "board_no") + "-" + jsonText(article, "article_no");
    r.reviewerName = maskedName(jsonText(article, "writer"));
    r.content = jsonText(article, "content");
    const json rating = article.value("rating", json());
    r.rating = rating.is_number() ? rating.get<double>() : money(rating);
    if (r.rating < 0 || r.rating > 5)
        r.rating = 0;
    r.productName = productName;
    r.answered = answered;
    r.date = utcTime(article.value("created_date", json()));
    return r;
}

} // namespace zorv::server::cafe24
