#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace soci {
class session;
}

namespace zorv::server {

struct OptionRecord {
    std::int64_t id = 0;
    std::string config;
    std::string name;
};

struct ProductRecord {
    std::int64_t id = 0;
    std::string name;
    std::string imageUrl;
    double price = 0;
    std::string regDate;
    std::map<std::string, std::string> platformNos; // marketplace key -> its product number
    std::vector<OptionRecord> options;              // as shown: empty for a product without options
};

struct ListingRecord {
    std::int64_t id = 0;
    std::int64_t productId = 0;
    std::string platform;
    std::string platformNo;
    std::string productName;
    std::string imageUrl;
    double price = 0;
};

// One user's catalogue. A product groups marketplace listings (at most one per marketplace); its
// options carry ids from the same sequence as products. A product without options of its own has
// one hidden option whose id is the product's id, so orders and stock always name an option row.
class CatalogRepository {
public:
    CatalogRepository(soci::session& s, std::int64_t userId);

    std::vector<ProductRecord> products();
    // Nothing when the product is not this user's.
    std::optional<std::vector<ListingRecord>> listingsOf(std::int64_t productId);
    bool rename(std::int64_t productId, const std::string& name);
    bool reprice(std::int64_t productId, double price);

    enum class LinkOutcome { Linked, UnknownProduct, SharedMarketplace };
    // Moves the listings and options of every later product into the first and removes the others.
    // The product keeps the name and price the seller set herself (the first such in the request,
    // else the first product's); options with equal texts become one, the earliest in the request.
    // `actor` (who linked) is written beside the counts the merges change.
    LinkOutcome link(const std::vector<std::int64_t>& productIds, const std::string& actor);

    enum class UnlinkOutcome { Unlinked, UnknownProduct, UnknownPlatform, OnlyListing };
    // Moves the listing and its options to a new product named and pictured as the listing, priced
    // as the product.
    UnlinkOutcome unlink(std::int64_t productId, const std::string& platform,
                         std::int64_t* newProductId = nullptr);

    // Building blocks for imports and fixtures.
    std::int64_t createProduct(const std::string& name, const std::string& imageUrl, double price,
                               const std::string& regDate);
    std::int64_t createListing(std::int64_t productId, const std::string& platform,
                               const std::string& platformNo, const std::string& productName,
                               const std::string& imageUrl, double price);
    // `id` given: the product's own id for its single hidden option.
    std::int64_t createOption(std::int64_t productId, std::optional<std::int64_t> listingId,
                              const std::string& config, const std::string& name,
                              std::optional<std::int64_t> id = std::nullopt);
    std::optional<ListingRecord> findListing(const std::string& platform, const std::string& platformNo);
    std::optional<std::int64_t> findOption(std::int64_t listingId, const std::string& config);
    bool ownsOption(std::int64_t optionId);

private:
    bool ownsProduct(std::int64_t productId);
    void ensureOption(std::int64_t productId);
    void mergeOption(std::int64_t from, std::int64_t into, const std::string& actor);

    soci::session& s_;
    long long userId_;
};

} // namespace zorv::server
