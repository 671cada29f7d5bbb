#pragma once

#include "support/test_service.h"

#include <cstdint>
#include <string>

namespace zorv::test {

// A small catalogue with orders, stock, a settlement, an event and a memo, written straight into
// storage for one user:
//   twoMarkets   naver + zigzag listings, options optionBlackS and optionBlackM (from the naver listing)
//   single       a cafe24 listing without options (its id is its option id)
//   ablyOnly     an ably listing with option optionIvory
struct SellerFixture {
    std::int64_t twoMarkets = 0, optionBlackS = 0, optionBlackM = 0;
    std::int64_t single = 0;
    std::int64_t ablyOnly = 0, optionIvory = 0;
    std::int64_t eventId = 0;
    std::int64_t settlementCount = 0;

    static SellerFixture create(TestService& svc, const std::string& login);
};

// One record of an Ably upload as the client sends it: a line of "크롭 가디건" at 32,000 won a unit, paid at
// `paidAt` (Korean time).
nlohmann::json ablyRecord(const std::string& lineNo, const std::string& orderNo, std::int64_t productNo,
                          const std::string& option, const std::string& status, std::int64_t quantity = 1,
                          const std::string& paidAt = "2026-03-02 14:05:09");

// Everything the user can read, in one document: equal before and after means nothing changed.
nlohmann::json snapshot(TestService& svc, const std::string& token);

} // namespace zorv::test
