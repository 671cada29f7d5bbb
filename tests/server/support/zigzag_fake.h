#pragma once

#include "support/loopback_server.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zorv::test {

// 카카오스타일's GraphQL Open API for one shop on loopback. It recomputes the CEA signature (HMAC-SHA1
// of "signed-date.query" under the secret key) and refuses, as HTTP 200 with "errors", a request whose
// signature, key, date or query text does not hold; it answers product_list and order_item_list.
class ZigzagFake {
public:
    ZigzagFake(std::string accessKey, std::string secretKey);
    ~ZigzagFake();
    ZigzagFake(const ZigzagFake&) = delete;
    ZigzagFake& operator=(const ZigzagFake&) = delete;

    std::string url() const; // ".../1/graphql"

    void addProduct(nlohmann::json product);
    // `dates`: filter name ("date_ymd", "date_paid_ymd", …) → yyyymmdd of that step.
    void addOrderItem(nlohmann::json item, nlohmann::json dates);

    int accepted() const;
    std::vector<std::string> refusals() const;

private:
    std::string accessKey_, secretKey_;
    mutable std::mutex mutex_;
    std::vector<nlohmann::json> products_;
    std::vector<std::pair<nlohmann::json, nlohmann::json>> items_;
    std::vector<std::string> refusals_;
    int accepted_ = 0;
    LoopbackServer loop_; // last: stopped before the state its handlers use goes
};

} // namespace zorv::test
