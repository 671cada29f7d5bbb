/*
 * Answers signed GraphQL requests on loopback from products and order items that a test adds. The
 * constructor registers one POST handler and then starts the server; the handler checks content
 * type, query text, key, date and signature in turn, and the first failed check is recorded and
 * answered with an error. A request that passes is counted and answered from the stored lists.
 * Handler and test may run on different threads, so mutex_ guards the lists, the counter and the
 * refusals.
 */
#include "support/zigzag_fake.h"

#include <util/iso_time.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdlib>
#include <regex>

namespace zorv::test {

namespace {

using nlohmann::json;

// Written apart from the service's signer, so that a fault there is not repeated here.
std::string hmacSha1Hex(const std::string& key, const std::string& message) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &length);
    char hex[3];
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // Two digits per byte keep leading zeros, so SHA-1's 20 bytes give 40 characters, the
        // length the Authorization pattern expects.
        std::snprintf(hex, sizeof hex, "%02x", digest[i]);
        out += hex;
    }
    return out;
}

} // namespace

ZigzagFake::ZigzagFake(std::string accessKey, std::string secretKey)
    : accessKey_(std::move(accessKey))
    , secretKey_(std::move(secretKey)) {
    loop_.http().Post("/1/graphql", [this](const httplib::Request& req, httplib::Response& res) {
        // Takes the lock itself, so it may be called only before the handler locks mutex_ below;
        // std::mutex is not recursive. Later refusals are pushed directly.
        auto refuse = [&](const std::string& why) {
            {
                std::lock_guard lock(mutex_);
                refusals_.push_back(why);
            }
            res.set_content(json{{"errors", {{{"message", why}}}}, {"data", nullptr}}.dump(),
                            "application/json");
        };
        if (req.get_header_value("Content-Type").rfind("application/json", 0) != 0)
            return refuse("Content-Type must be application/json");
        const json body = json::parse(req.body, nullptr, false);
        if (!body.is_object() || !body.contains("query") || !body["query"].is_string())
            return refuse("query required");
        const std::string query = body["query"].get<std::string>();
        // Only single spaces may separate the query's words: a double space, a tab, a line break
        // or a space at either end is refused.
        if (std::regex_search(query, std::regex(R"(\s\s|[\t\n\r]|^\s|\s$)")))
            return refuse("query not normalised");
        std::smatch m;
        const std::string auth = req.get_header_value("Authorization");
        if (!std::regex_match(
                auth, m,
                std::regex(
                    R"(CEA algorithm=HmacSHA256, access-key=([^,\s]+), signed-date=(\d+), signature=([0-9a-f]{40}))")))
            return refuse("malformed Authorization");
        if (m[1].str() != accessKey_)
            return refuse("unknown access key");
        const long long signedAt = std::atoll(m[2].str().c_str());
        // Both times are in milliseconds, and the limit of 300000 holds either way, so a date too
        // far ahead of the clock is refused too.
        if (std::llabs(server::isotime::nowMillis() - signedAt) > 5 * 60'000)
            return refuse("signed-date out of range");
        // The date's own digits are hashed, not the parsed number, so the text matches what was
        // sent.
        if (m[3].str() != hmacSha1Hex(secretKey_, m[2].str() + "." + query))
            return refuse("signature mismatch");
        const json variables = body.value("variables", json::object());
        std::lock_guard lock(mutex_);
        // Counts requests that pass the signature checks, so an unknown query or a bad limit below
        // raises both this and refusals_.
        ++accepted_;
        if (query.find("product_list") != std::string::npos) {
            res.set_content(json{{"data", {{"product_list", {{"item_list", products_}}}}}}.dump(),
                            "application/json");
            return;
        }
        std::smatch filter;
        // For "order_item_list(date_paid_ymd_from: $from" the capture is date_paid_ymd, the key
        // looked up in each item's dates.
        if (!std::regex_search(query, filter, std::regex(R"(order_item_list\((\w+)_from: \$from)"))) {
            refusals_.push_back("unknown query");
            res.set_content(json{{"errors", {{{"message", "unknown query"}}}}}.dump(), "application/json");
            return;
        }
        const std::string name = filter[1].str();
        const int from = variables.value("from", 0), to = variables.value("to", 0);
        const int skip = variables.value("skip", 0), limit = variables.value("limit", 100);
        if (limit < 1 || limit > 100) {
            refusals_.push_back("limit_count over 100");
            res.set_content(json{{"errors", {{{"message", "limit_count must be 1..100"}}}}}.dump(),
                            "application/json");
            return;
        }
        std::vector<json> found;
        for (const auto& [item, dates] : items_) {
            // A missing date reads as 0 and never matches. Numbers like 20260301 sort by day, and
            // both ends of the range are included.
            const int at = dates.value(name, 0);
            if (at && at >= from && at <= to)
                found.push_back(item);
        }
        json page = json::array();
        // total_count covers all matches, not the page: with 250 found, skip 200 and limit 100
        // give 50 items, and skip 300 gives none.
        for (std::size_t i = static_cast<std::size_t>(skip);
             i < found.size() && page.size() < static_cast<std::size_t>(limit); ++i)
            page.push_back(found[i]);
        res.set_content(
            json{{"data", {{"order_item_list", {{"total_count", found.size()}, {"item_list", page}}}}}}
                .dump(),
            "application/json");
    });
    loop_.start();
}

ZigzagFake::~ZigzagFake() {
    loop_.stop();
}

std::string ZigzagFake::url() const {
    return loop_.origin() + "/1/graphql";
}

void ZigzagFake::addProduct(json product) {
    std::lock_guard lock(mutex_);
    products_.push_back(std::move(product));
}

void ZigzagFake::addOrderItem(json item, json dates) {
    std::lock_guard lock(mutex_);
    items_.emplace_back(std::move(item), std::move(dates));
}

int ZigzagFake::accepted() const {
    std::lock_guard lock(mutex_);
    return accepted_;
}

std::vector<std::string> ZigzagFake::refusals() const {
    std::lock_guard lock(mutex_);
    return refusals_;
}

} // namespace zorv::test
