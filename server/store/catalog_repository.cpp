#include "store/catalog_repository.h"

#include "store/database.h"
#include "store/order_repository.h"
#include "store/row_reader.h"
#include "store/rows.h"

#include <soci/soci.h>

#include <map>
#include <set>
#include <unordered_map>

namespace zorv::server {

CatalogRepository::CatalogRepository(soci::session& s, std::int64_t userId)
    : s_(s)
    , userId_(userId) {}

std::vector<ProductRecord> CatalogRepository::products() {
    std::vector<ProductRecord> out;
    std::unordered_map<std::int64_t, std::size_t> index;
    const std::int64_t user = userId_;
    {
        RowReader r(s_,
                    "SELECT id, name, image_url, sale_price, reg_date FROM products"
                    " WHERE user_id = $1 ORDER BY reg_date DESC, id DESC",
                    {user});
        while (r.next()) {
            ProductRecord p;
            p.id = r.integer(0);
            p.name = r.text(1);
            p.imageUrl = r.text(2);
            p.price = r.real(3);
            p.regDate = r.text(4);
            index.emplace(p.id, out.size());
            out.push_back(std::move(p));
        }
    }
    {
        RowReader r(s_, "SELECT product_id, platform, platform_no FROM listings WHERE user_id = $1", {user});
        while (r.next())
            if (auto it = index.find(r.integer(0)); it != index.end())
                out[it->second].platformNos[std::string(r.text(1))] = r.text(2);
    }
    {
        RowReader r(s_,
                    "SELECT id, product_id, option_config, option_name FROM options"
                    " WHERE user_id = $1 ORDER BY id",
                    {user});
        while (r.next())
            if (auto it = index.find(r.integer(1)); it != index.end())
                out[it->second].options.push_back(
                    {r.integer(0), std::string(r.text(2)), std::string(r.text(3))});
    }
    for (ProductRecord& p : out)
        if (p.options.size() == 1 && p.options.front().id == p.id)
            p.options.clear();
    return out;
}

bool CatalogRepository::ownsProduct(std::int64_t productId) {
    const long long id = productId;
    long long n = 0;
    s_ << "SELECT COUNT(*) FROM products WHERE id = :id AND user_id = :u", soci::use(id), soci::use(userId_),
        soci::into(n);
    return n > 0;
}

bool CatalogRepository::ownsOption(std::int64_t optionId) {
    const long long id = optionId;
    long long n = 0;
    s_ << "SELECT COUNT(*) FROM options WHERE id = :id AND user_id = :u", soci::use(id), soci::use(userId_),
        soci::into(n);
    return n > 0;
}

std::optional<std::vector<ListingRecord>> CatalogRepository::listingsOf(std::int64_t productId) {
    if (!ownsProduct(productId))
        return std::nullopt;
    const long long id = productId;
    std::vector<ListingRecord> out;
    soci::rowset<soci::row> rs =
        (s_.prepare << "SELECT id, product_id, platform, platform_no, product_name, image_url, sale_price"
                       " FROM listings WHERE product_id = :p AND user_id = :u ORDER BY id",
         soci::use(id), soci::use(userId_));
    for (const soci::row& r : rs)
        out.push_back({rows::integer(r, 0), rows::integer(r, 1), rows::text(r, 2), rows::text(r, 3),
                       rows::text(r, 4), rows::text(r, 5), rows::real(r, 6)});
    return out;
}

bool CatalogRepository::rename(std::int64_t productId, const std::string& name) {
    const long long id = productId;
    soci::statement st =
        (s_.prepare << "UPDATE products SET name = :n, name_set = 1 WHERE id = :id AND user_id = :u",
         soci::use(name), soci::use(id), soci::use(userId_));
    st.execute(true);
    if (st.get_affected_rows() == 0)
        return false;
    rows::changed(kProducts | kOrders);
    return true;
}

bool CatalogRepository::reprice(std::int64_t productId, double price) {
    const long long id = productId;
    soci::statement st =
        (s_.prepare << "UPDATE products SET sale_price = :p, price_set = 1 WHERE id = :id AND user_id = :u",
         soci::use(price), soci::use(id), soci::use(userId_));
    st.execute(true);
    if (st.get_affected_rows() == 0)
        return false;
    rows::changed(kProducts);
    return true;
}

CatalogRepository::LinkOutcome CatalogRepository::link(const std::vector<std::int64_t>& productIds,
                                                       const std::string& actor) {
    std::set<std::string> platforms;
    for (std::int64_t id : productIds) {
        const auto listings = listingsOf(id);
        if (!listings)
            return LinkOutcome::UnknownProduct;
        for (const ListingRecord& l : *listings)
            if (!platforms.insert(l.platform).second)
                return LinkOutcome::SharedMarketplace;
    }

    // The name and the price the seller set herself win over those a listing brought; among
    // several of hers, or none, the first product of the request decides.
    struct Own {
        std::string name;
        double price = 0;
        int nameSet = 0, priceSet = 0;
    };
    std::vector<Own> own;
    // Options in the order of the request, to merge those with equal texts into the earliest.
    std::vector<std::pair<long long, std::string>> options;
    for (std::int64_t id : productIds) {
        const long long product = id;
        Own o;
        s_ << "SELECT name, sale_price, name_set, price_set FROM products WHERE id = :id AND user_id = :u",
            soci::use(product), soci::use(userId_), soci::into(o.name), soci::into(o.price),
            soci::into(o.nameSet), soci::into(o.priceSet);
        own.push_back(o);
        RowReader r(
            s_, "SELECT id, option_config FROM options WHERE product_id = $1 AND user_id = $2 ORDER BY id",
            {id, userId_});
        while (r.next())
            options.emplace_back(r.integer(0), std::string(r.text(1)));
    }
    const Own* name = &own.front();
    const Own* price = &own.front();
    for (const Own& o : own)
        if (o.nameSet) {
            name = &o;
            break;
        }
    for (const Own& o : own)
        if (o.priceSet) {
            price = &o;
            break;
        }

    const long long target = productIds.front();
    for (std::size_t i = 1; i < productIds.size(); ++i) {
        const long long source = productIds[i];
        s_ << "UPDATE listings SET product_id = :t WHERE product_id = :s AND user_id = :u", soci::use(target),
            soci::use(source), soci::use(userId_);
        s_ << "UPDATE options SET product_id = :t WHERE product_id = :s AND user_id = :u", soci::use(target),
            soci::use(source), soci::use(userId_);
        s_ << "DELETE FROM products WHERE id = :s AND user_id = :u", soci::use(source), soci::use(userId_);
    }
    s_ << "UPDATE products SET name = :n, name_set = :ns, sale_price = :p, price_set = :ps"
          " WHERE id = :t AND user_id = :u",
        soci::use(name->name), soci::use(name->nameSet), soci::use(price->price), soci::use(price->priceSet),
        soci::use(target), soci::use(userId_);

    std::map<std::string, long long> survivors;
    for (const auto& [id, config] : options) {
        const auto [it, first] = survivors.emplace(config, id);
        if (!first)
            mergeOption(id, it->second, actor);
    }
    rows::changed(kProducts | kOrders | kSales);
    return LinkOutcome::Linked;
}

// One article, one option per text: the merged option's order lines, stock, backorders and their
// history move to the one that stays. The history's own rows keep the counts each option had; the
// merge itself is a change of the kept option's count, by the seller who linked.
void CatalogRepository::mergeOption(std::int64_t from, std::int64_t into, const std::string& actor) {
    const long long gone = from, kept = into;
    s_ << "UPDATE order_lines SET option_id = :k WHERE option_id = :g AND user_id = :u", soci::use(kept),
        soci::use(gone), soci::use(userId_);
    StockHistory(s_, userId_).moveOption(from, into);
    StockRepository stock(s_, userId_);
    for (const auto kind : {StockRepository::Kind::Inventory, StockRepository::Kind::Backorder}) {
        const std::int64_t moving = stock.quantity(kind, from);
        if (moving == 0)
            continue;
        stock.setAsRecorded(kind, from, 0);
        stock.set(kind, into, stock.quantity(kind, into) + moving, {StockReason::Manual, actor});
    }
    s_ << "DELETE FROM options WHERE id = :g AND user_id = :u", soci::use(gone), soci::use(userId_);
}

CatalogRepository::UnlinkOutcome
CatalogRepository::unlink(std::int64_t productId, const std::string& platform, std::int64_t* newProductId) {
    const auto listings = listingsOf(productId);
    if (!listings)
        return UnlinkOutcome::UnknownProduct;
    const ListingRecord* found = nullptr;
    for (const ListingRecord& l : *listings)
        if (l.platform == platform)
            found = &l;
    if (!found)
        return UnlinkOutcome::UnknownPlatform;
    if (listings->size() < 2)
        return UnlinkOutcome::OnlyListing;

    std::string regDate;
    double price = 0;
    int priceSet = 0;
    const long long from = productId;
    s_ << "SELECT reg_date, sale_price, price_set FROM products WHERE id = :id AND user_id = :u",
        soci::use(from), soci::use(userId_), soci::into(regDate), soci::into(price), soci::into(priceSet);
    // The listing's own name and picture, but the product's price: the listing's sale price is the
    // marketplace's, not what the seller asks for the article.
    const std::int64_t created = createProduct(found->productName, found->imageUrl, price, regDate);
    const long long to = created;
    const long long listing = found->id;
    s_ << "UPDATE products SET price_set = :ps WHERE id = :t AND user_id = :u", soci::use(priceSet),
        soci::use(to), soci::use(userId_);
    s_ << "UPDATE listings SET product_id = :t WHERE id = :l AND user_id = :u", soci::use(to),
        soci::use(listing), soci::use(userId_);
    s_ << "UPDATE options SET product_id = :t WHERE listing_id = :l AND product_id = :f AND user_id = :u",
        soci::use(to), soci::use(listing), soci::use(from), soci::use(userId_);
    ensureOption(productId);
    ensureOption(created);
    rows::changed(kProducts | kOrders | kSales);
    if (newProductId)
        *newProductId = created;
    return UnlinkOutcome::Unlinked;
}

// Every product keeps at least one option row, so its id stays usable for stock.
void CatalogRepository::ensureOption(std::int64_t productId) {
    const long long id = productId;
    long long n = 0;
    s_ << "SELECT COUNT(*) FROM options WHERE product_id = :p AND user_id = :u", soci::use(id),
        soci::use(userId_), soci::into(n);
    if (n == 0)
        createOption(productId, std::nullopt, "", "", productId);
}

std::int64_t CatalogRepository::createProduct(const std::string& name, const std::string& imageUrl,
                                              double price, const std::string& regDate) {
    const long long id = rows::nextCatalogId(s_);
    s_ << "INSERT INTO products (id, user_id, name, image_url, sale_price, reg_date)"
          " VALUES (:id, :u, :n, :i, :p, :r)",
        soci::use(id), soci::use(userId_), soci::use(name), soci::use(imageUrl), soci::use(price),
        soci::use(regDate);
    rows::changed(kProducts);
    return id;
}

std::int64_t CatalogRepository::createListing(std::int64_t productId, const std::string& platform,
                                              const std::string& platformNo, const std::string& productName,
                                              const std::string& imageUrl, double price) {
    const long long product = productId;
    long long id = 0;
    s_ << "INSERT INTO listings (user_id, product_id, platform, platform_no, product_name, image_url, "
          "sale_price)"
          " VALUES (:u, :p, :pl, :no, :n, :i, :s) RETURNING id",
        soci::use(userId_), soci::use(product), soci::use(platform), soci::use(platformNo),
        soci::use(productName), soci::use(imageUrl), soci::use(price), soci::into(id);
    rows::changed(kProducts | kOrders);
    return id;
}

std::int64_t CatalogRepository::createOption(std::int64_t productId, std::optional<std::int64_t> listingId,
                                             const std::string& config, const std::string& name,
                                             std::optional<std::int64_t> id) {
    const long long optionId = id ? *id : rows::nextCatalogId(s_);
    const long long product = productId;
    long long listing = listingId.value_or(0);
    soci::indicator listingInd = listingId ? soci::i_ok : soci::i_null;
    s_ << "INSERT INTO options (id, user_id, product_id, listing_id, option_config, option_name)"
          " VALUES (:id, :u, :p, :l, :c, :n)",
        soci::use(optionId), soci::use(userId_), soci::use(product), soci::use(listing, listingInd),
        soci::use(config), soci::use(name);
    rows::changed(kProducts);
    return optionId;
}

std::optional<ListingRecord> CatalogRepository::findListing(const std::string& platform,
                                                            const std::string& platformNo) {
    soci::rowset<soci::row> rs =
        (s_.prepare << "SELECT id, product_id, platform, platform_no, product_name, image_url, sale_price"
                       " FROM listings WHERE user_id = :u AND platform = :p AND platform_no = :n",
         soci::use(userId_), soci::use(platform), soci::use(platformNo));
    for (const soci::row& r : rs)
        return ListingRecord{rows::integer(r, 0), rows::integer(r, 1), rows::text(r, 2), rows::text(r, 3),
                             rows::text(r, 4),    rows::text(r, 5),    rows::real(r, 6)};
    return std::nullopt;
}

std::optional<std::int64_t> CatalogRepository::findOption(std::int64_t listingId, const std::string& config) {
    const long long listing = listingId;
    long long id = 0;
    s_ << "SELECT id FROM options WHERE listing_id = :l AND option_config = :c AND user_id = :u ORDER BY id "
          "LIMIT 1",
        soci::use(listing), soci::use(config), soci::use(userId_), soci::into(id);
    if (s_.got_data())
        return id;
    // Linking merges options with equal texts into one; a later import or synchronisation of the
    // merged listing must find the one that stayed on its product.
    s_ << "SELECT o.id FROM options o JOIN listings l ON l.product_id = o.product_id"
          " WHERE l.id = :l AND l.user_id = :u AND o.option_config = :c ORDER BY o.id LIMIT 1",
        soci::use(listing), soci::use(userId_), soci::use(config), soci::into(id);
    if (!s_.got_data())
        return std::nullopt;
    return id;
}

} // namespace zorv::server
