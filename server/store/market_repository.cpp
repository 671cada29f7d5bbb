#include "store/market_repository.h"

#include "store/catalog_repository.h"
#include "store/database.h"
#include "store/order_repository.h"
#include "store/rows.h"
#include "store/shipping.h"

#include <soci/soci.h>

#include <map>
#include <set>
#include <utility>

namespace zorv::server {

MarketRepository::MarketRepository(soci::session& s, std::int64_t userId)
    : s_(s)
    , userId_(userId) {}

std::vector<MarketAccount> MarketRepository::accounts() {
    std::vector<MarketAccount> out;
    soci::rowset<soci::row> rs =
        (s_.prepare << "SELECT market, credentials, is_linked, registered_at, synced_at"
                       " FROM market_accounts WHERE user_id = :u ORDER BY market",
         soci::use(userId_));
    for (const soci::row& r : rs) {
        MarketAccount a{
            rows::text(r, 0), rows::text(r, 1), rows::integer(r, 2) != 0, rows::integer(r, 3), {}};
        if (!rows::isNull(r, 4))
            a.syncedAt = rows::integer(r, 4);
        out.push_back(std::move(a));
    }
    return out;
}

std::optional<MarketAccount> MarketRepository::account(const std::string& market) {
    for (MarketAccount& a : accounts())
        if (a.market == market)
            return std::move(a);
    return std::nullopt;
}

void MarketRepository::putAccount(const MarketAccount& a) {
    const int linked = a.linked ? 1 : 0;
    const long long registered = a.registeredAt;
    long long synced = a.syncedAt.value_or(0);
    soci::indicator syncedInd = a.syncedAt ? soci::i_ok : soci::i_null;
    s_ << "INSERT INTO market_accounts (user_id, market, credentials, is_linked, registered_at, synced_at)"
          " VALUES (:u, :m, :c, :l, :r, :s)"
          " ON CONFLICT (user_id, market) DO UPDATE SET credentials = excluded.credentials,"
          " is_linked = excluded.is_linked, registered_at = excluded.registered_at, synced_at = "
          "excluded.synced_at",
        soci::use(userId_), soci::use(a.market), soci::use(a.sealedCredentials), soci::use(linked),
        soci::use(registered), soci::use(synced, syncedInd);
}

void MarketRepository::markSynced(const std::string& market, const std::string& sealedCredentials,
                                  std::int64_t at) {
    const long long when = at;
    s_ << "UPDATE market_accounts SET synced_at = :t WHERE user_id = :u AND market = :m AND credentials = :c",
        soci::use(when), soci::use(userId_), soci::use(market), soci::use(sealedCredentials);
}

void MarketRepository::markUnlinked(const std::string& market, std::int64_t registeredAt) {
    const long long registered = registeredAt;
    s_ << "UPDATE market_accounts SET is_linked = 0 WHERE user_id = :u AND market = :m AND registered_at = "
          ":r",
        soci::use(userId_), soci::use(market), soci::use(registered);
}

bool MarketRepository::replaceCredentials(const std::string& market, const std::string& expected,
                                          const std::string& sealed) {
    soci::statement st = (s_.prepare << "UPDATE market_accounts SET credentials = :n"
                                        " WHERE user_id = :u AND market = :m AND credentials = :c",
                          soci::use(sealed), soci::use(userId_), soci::use(market), soci::use(expected));
    st.execute(true);
    return st.get_affected_rows() == 1;
}

void MarketRepository::addConsent(const std::string& stateHash, const std::string& mallId,
                                  std::int64_t expiresAt) {
    const long long expires = expiresAt;
    s_ << "DELETE FROM market_consents WHERE user_id = :u", soci::use(userId_);
    s_ << "INSERT INTO market_consents (state_hash, user_id, mall_id, expires_at, used) VALUES (:h, :u, :m, "
          ":e, 0)",
        soci::use(stateHash), soci::use(userId_), soci::use(mallId), soci::use(expires);
}

std::optional<ConsentRecord> MarketRepository::findConsent(soci::session& s, const std::string& stateHash) {
    soci::rowset<soci::row> rs =
        (s.prepare << "SELECT user_id, mall_id, expires_at, used FROM market_consents WHERE state_hash = :h",
         soci::use(stateHash));
    for (const soci::row& r : rs)
        return ConsentRecord{rows::integer(r, 0), rows::text(r, 1), rows::integer(r, 2),
                             rows::integer(r, 3) != 0};
    return std::nullopt;
}

std::optional<ConsentRecord> MarketRepository::consumeConsent(soci::session& s, const std::string& stateHash,
                                                              std::int64_t now) {
    const long long at = now;
    soci::statement st = (s.prepare << "UPDATE market_consents SET used = 1"
                                       " WHERE state_hash = :h AND used = 0 AND expires_at > :t",
                          soci::use(stateHash), soci::use(at));
    st.execute(true);
    if (st.get_affected_rows() != 1)
        return std::nullopt;
    return findConsent(s, stateHash);
}

void MarketRepository::rememberOptionId(const std::string& market, const std::string& platformNo,
                                        const std::string& platformOptionId, const std::string& config) {
    soci::statement st = (s_.prepare << "UPDATE market_option_ids SET option_config = :c WHERE user_id = :u"
                                        " AND platform = :p AND platform_no = :n AND platform_option_id = :o",
                          soci::use(config), soci::use(userId_), soci::use(market), soci::use(platformNo),
                          soci::use(platformOptionId));
    st.execute(true);
    if (st.get_affected_rows() == 0)
        s_ << "INSERT INTO market_option_ids (user_id, platform, platform_no, platform_option_id, "
              "option_config)"
              " VALUES (:u, :p, :n, :o, :c)",
            soci::use(userId_), soci::use(market), soci::use(platformNo), soci::use(platformOptionId),
            soci::use(config);
}

std::optional<std::string> MarketRepository::storedOptionConfig(const std::string& market,
                                                                const std::string& platformNo,
                                                                const std::string& platformOptionId) {
    std::string config;
    s_ << "SELECT option_config FROM market_option_ids WHERE user_id = :u AND platform = :p AND platform_no "
          "= :n"
          " AND platform_option_id = :o",
        soci::use(userId_), soci::use(market), soci::use(platformNo), soci::use(platformOptionId),
        soci::into(config);
    if (!s_.got_data())
        return std::nullopt;
    return config;
}

SyncTotals MarketRepository::apply(const std::string& market, const std::vector<ListingData>& listings,
                                   const std::vector<OrderData>& orders, const std::vector<ClaimData>& claims,
                                   const std::vector<SettlementData>& settlements) {
    SyncTotals totals;
    CatalogRepository catalog(s_, userId_);
    OrderRepository orderRepo(s_, userId_);

    // Listings and options are matched by the marketplace's numbers, so products the seller has
    // renamed, repriced or linked keep those edits.
    std::map<std::pair<std::string, std::string>, std::int64_t> optionIds;
    // (listing number, marketplace option id) -> option text, from this run's catalogue.
    std::map<std::pair<std::string, std::string>, std::string> configOfId;
    for (const ListingData& l : listings) {
        std::int64_t listingId = 0, productId = 0;
        bool fresh = false;
        if (auto existing = catalog.findListing(market, l.platformNo)) {
            listingId = existing->id;
            productId = existing->productId;
        } else {
            productId = catalog.createProduct(l.name, l.imageUrl, l.price, l.regDate);
            listingId = catalog.createListing(productId, market, l.platformNo, l.name, l.imageUrl, l.price);
            fresh = true;
            ++totals.newProducts;
        }
        auto option = [&](const std::string& config, const std::string& name,
                          std::optional<std::int64_t> id) {
            if (auto found = catalog.findOption(listingId, config)) {
                optionIds[{l.platformNo, config}] = *found;
                return;
            }
            optionIds[{l.platformNo, config}] = catalog.createOption(productId, listingId, config, name, id);
            ++totals.newOptions;
        };
        if (l.options.empty())
            option("", "", fresh ? std::optional<std::int64_t>(productId) : std::nullopt);
        for (const ListingData::Option& o : l.options) {
            option(o.config, o.name, std::nullopt);
            if (!o.platformOptionId.empty()) {
                configOfId[{l.platformNo, o.platformOptionId}] = o.config;
                rememberOptionId(market, l.platformNo, o.platformOptionId, o.config);
            }
        }
        if (!l.platformSubNo.empty())
            s_ << "UPDATE listings SET platform_sub_no = :s WHERE id = :id AND user_id = :u AND "
                  "platform_sub_no <> :s2",
                soci::use(l.platformSubNo), soci::use(static_cast<long long>(listingId)), soci::use(userId_),
                soci::use(l.platformSubNo);
    }

    // The option of an order line: by the marketplace's option id, else by its text; in this run's
    // catalogue, else among the listings stored by earlier runs.
    auto optionOf = [&](const OrderLineData& d) -> std::optional<std::int64_t> {
        std::string config = d.optionConfig;
        if (!d.platformOptionId.empty()) {
            if (const auto it = configOfId.find({d.platformNo, d.platformOptionId}); it != configOfId.end())
                config = it->second;
            else if (auto stored = storedOptionConfig(market, d.platformNo, d.platformOptionId))
                config = *stored;
        }
        if (const auto it = optionIds.find({d.platformNo, config}); it != optionIds.end())
            return it->second;
        const auto listing = catalog.findListing(market, d.platformNo);
        if (!listing)
            return std::nullopt;
        const auto found = catalog.findOption(listing->id, config);
        if (found)
            optionIds[{d.platformNo, config}] = *found;
        return found;
    };

    std::map<std::string, const ClaimData*> claimOf;
    for (const ClaimData& c : claims)
        claimOf[c.productOrderNo] = &c;

    struct Known {
        std::string status;
        std::optional<std::string> claim;
    };
    std::map<std::string, Known> known;
    {
        soci::rowset<soci::row> rs =
            (s_.prepare << "SELECT product_order_no, status, claim_status FROM order_lines"
                           " WHERE user_id = :u AND platform = :p",
             soci::use(userId_), soci::use(market));
        for (const soci::row& r : rs)
            known[rows::text(r, 0)] = {rows::text(r, 1), rows::optionalText(r, 2)};
    }

    std::set<std::string> carried; // product order numbers this run's orders bring
    for (const OrderData& o : orders) {
        std::int64_t orderId = 0;
        bool createdOrder = false;
        for (const OrderLineData& d : o.lines) {
            carried.insert(d.productOrderNo);
            const auto option = optionOf(d);
            if (!option) {
                // Nothing to hang the line on; the run names it rather than losing it quietly.
                totals.unplacedLines.push_back(d.productOrderNo);
                continue;
            }
            OrderLineRecord line;
            line.productOrderNo = d.productOrderNo;
            line.optionId = *option;
            line.quantity = d.quantity;
            line.amount = d.amount;
            line.status = d.status;
            if (const auto c = claimOf.find(d.productOrderNo); c != claimOf.end()) {
                if (c->second->status)
                    line.status = *c->second->status;
                line.claimStatus = c->second->claimStatus;
            }
            const auto k = known.find(d.productOrderNo);
            // A line the seller shipped stays shipped while the marketplace still reports it paid (a claim
            // on it is still taken).
            if (k != known.end() && line.status == "PAYED" && isShippedOrLater(k->second.status))
                line.status = k->second.status;
            // Unchanged lines are left alone: the seller's packing progress lives on them.
            if (k != known.end() && k->second.status == line.status && k->second.claim == line.claimStatus)
                continue;
            line.remainQuantity = line.status == "PAYED" ? line.quantity : 0;
            if (!orderId)
                orderId = orderRepo.upsertOrder(market, o.orderNo, o.orderDate, o.buyerName, &o.receiver,
                                                &createdOrder);
            orderRepo.upsertLine(orderId, market, line);
            ++totals.updatedLines;
        }
        if (createdOrder)
            ++totals.newOrders;
    }

    // Claims on lines of older orders, which this run's orders do not carry.
    for (const ClaimData& c : claims) {
        const auto k = known.find(c.productOrderNo);
        if (carried.count(c.productOrderNo) || k == known.end())
            continue;
        std::string status = c.status.value_or(k->second.status);
        if (status == "PAYED" && isShippedOrLater(k->second.status))
            status = k->second.status;
        if (status == k->second.status && c.claimStatus == k->second.claim)
            continue;
        std::string claim = c.claimStatus.value_or("");
        soci::indicator claimInd = c.claimStatus ? soci::i_ok : soci::i_null;
        // Leaving the paid state ends the line's wait for packing; a line still paid keeps its remainder.
        s_ << "UPDATE order_lines SET status = :s, claim_status = :c,"
              " remain_quantity = CASE WHEN :s2 = 'PAYED' THEN remain_quantity ELSE 0 END"
              " WHERE user_id = :u AND platform = :p AND product_order_no = :n",
            soci::use(status), soci::use(claim, claimInd), soci::use(status), soci::use(userId_),
            soci::use(market), soci::use(c.productOrderNo);
        rows::changed(kOrders | kSales);
        ++totals.updatedLines;
    }

    for (const SettlementData& st : settlements) {
        long long id = 0;
        s_ << "SELECT id FROM settlements WHERE user_id = :u AND platform = :p AND scheduled_date = :d",
            soci::use(userId_), soci::use(market), soci::use(st.scheduledDate), soci::into(id);
        std::string completed = st.completedDate.value_or("");
        soci::indicator completedInd = st.completedDate ? soci::i_ok : soci::i_null;
        if (s_.got_data()) {
            s_ << "UPDATE settlements SET amount = :a, status = :s, completed_date = :c WHERE id = :id AND "
                  "user_id = :u",
                soci::use(st.amount), soci::use(st.status), soci::use(completed, completedInd), soci::use(id),
                soci::use(userId_);
            rows::changed(kSettlements);
        } else {
            orderRepo.addSettlement(
                {0, market, st.amount, st.status, st.method, st.account, st.scheduledDate, st.completedDate});
        }
        ++totals.settlements;
    }
    return totals;
}

} // namespace zorv::server
