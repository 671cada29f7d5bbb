#pragma once

#include "market/marketplace_connector.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace zorv::server::cafe24 {

// Permissions asked on the mall's consent screen. The write scopes are asked now because adding a
// scope later needs the seller's consent again.
extern const char* const kScopes;

// The API root of one mall: "{mall_id}" in `pattern` replaced by the mall id.
std::string apiRoot(const std::string& pattern, const std::string& mallId);

// Where the seller's browser goes to consent.
std::string authorizeUrl(const std::string& root, const std::string& clientId, const std::string& state,
                         const std::string& redirectUri);

// A token answer. Cafe24 writes its times in Korean time without a zone.
struct Tokens {
    std::string accessToken;
    std::string refreshToken;
    std::int64_t accessExpiresAt = 0;  // epoch ms
    std::int64_t refreshExpiresAt = 0; // epoch ms
};
// Nothing when a field is missing or malformed.
std::optional<Tokens> tokensFrom(const nlohmann::json& answer);

// The credential fields the service seals for a linked mall.
MarketCredentials credentialsWith(MarketCredentials credentials, const Tokens& tokens);
// Nothing when the credentials hold no token pair.
std::optional<Tokens> tokensOf(const MarketCredentials& credentials);

// An item's order_status code in this service's words. Codes it does not know stay as they are.
struct LineState {
    std::string status;
    std::optional<std::string> claim; // CANCEL_REQUEST, RETURN_REQUEST, EXCHANGE_REQUEST
};
LineState lineState(const std::string& code, const std::string& beforeCs = {});
// Whether the code is a cancellation, return or exchange (requested, refused or finished).
bool isClaimCode(const std::string& code);

// Money comes as a decimal string ("30000.00"), sometimes as a number or null.
double money(const nlohmann::json& value);

// "2017-07-10T13:14:46+09:00" → UTC ISO 8601; "" when unreadable.
std::string utcTime(const nlohmann::json& value);

// The option text of a variant: its option values joined by " / ", the names likewise.
ListingData::Option variantOption(const nlohmann::json& variant);
// A product with its embedded variants.
ListingData listingFrom(const nlohmann::json& product);

// An order with its embedded items and receivers. `optionOf` gives the catalogue's option text of a
// variant code; an item whose variant is not there keeps the mall's own option text.
OrderData orderFrom(const nlohmann::json& order, const std::map<std::string, std::string>& optionOf);
// What an item's code says about a claim, if it is a claim code.
std::optional<ClaimData> claimFrom(const nlohmann::json& item);

// A board article; `productName` of its product_no, if known.
InquiryData inquiryFrom(const nlohmann::json& article, bool answered, const std::string& productName);
ReviewData reviewFrom(const nlohmann::json& article, bool answered, const std::string& productName);

// "김**": the first character of a name, the rest hidden.
std::string maskedName(const std::string& name);

} // namespace zorv::server::cafe24
