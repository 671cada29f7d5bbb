#include "store/rows.h"

#include "store/pieces.h"

#include <soci/soci.h>

#include <cstdlib>
#include <utility>

namespace zorv::server::rows {

bool isNull(const soci::row& r, std::size_t i) {
    return r.get_indicator(i) == soci::i_null;
}

std::int64_t integer(const soci::row& r, std::size_t i) {
    if (isNull(r, i))
        return 0;
    switch (r.get_properties(i).get_data_type()) {
    case soci::dt_integer:
        return r.get<int>(i);
    case soci::dt_long_long:
        return r.get<long long>(i);
    case soci::dt_unsigned_long_long:
        return static_cast<std::int64_t>(r.get<unsigned long long>(i));
    case soci::dt_double:
        return static_cast<std::int64_t>(r.get<double>(i));
    case soci::dt_string:
        return std::strtoll(r.get<std::string>(i).c_str(), nullptr, 10);
    default:
        return 0;
    }
}

double real(const soci::row& r, std::size_t i) {
    if (isNull(r, i))
        return 0;
    switch (r.get_properties(i).get_data_type()) {
    case soci::dt_integer:
        return r.get<int>(i);
    case soci::dt_long_long:
        return static_cast<double>(r.get<long long>(i));
    case soci::dt_unsigned_long_long:
        return static_cast<double>(r.get<unsigned long long>(i));
    case soci::dt_double:
        return r.get<double>(i);
    case soci::dt_string:
        return std::strtod(r.get<std::string>(i).c_str(), nullptr);
    default:
        return 0;
    }
}

std::string text(const soci::row& r, std::size_t i) {
    if (isNull(r, i))
        return {};
    switch (r.get_properties(i).get_data_type()) {
    case soci::dt_string:
        return r.get<std::string>(i);
    case soci::dt_integer:
    case soci::dt_long_long:
    case soci::dt_unsigned_long_long:
        return std::to_string(integer(r, i));
    case soci::dt_double:
        return std::to_string(r.get<double>(i));
    default:
        return {};
    }
}

std::optional<std::string> optionalText(const soci::row& r, std::size_t i) {
    if (isNull(r, i))
        return std::nullopt;
    return text(r, i);
}

std::int64_t nextCatalogId(soci::session& s) {
    long long id = 0;
    s << "INSERT INTO catalog_ids (taken) VALUES (1) RETURNING id", soci::into(id);
    s << "DELETE FROM catalog_ids WHERE id = :id", soci::use(id);
    return id;
}

void lockUser(soci::session& s, std::int64_t userId) {
    // SQLite writers are already one at a time (BEGIN IMMEDIATE behind an in-process mutex).
    if (s.get_backend_name() != "postgresql")
        return;
    const long long id = userId;
    long long version = 0;
    s << "SELECT data_version FROM users WHERE id = :id FOR UPDATE", soci::use(id), soci::into(version);
}

namespace {
thread_local ChangeScope* currentScope = nullptr;
}

ChangeScope::ChangeScope()
    : outer_(currentScope) {
    currentScope = this;
}

ChangeScope::~ChangeScope() {
    currentScope = outer_;
}

void changed(unsigned pieces) {
    if (currentScope)
        currentScope->pieces_ |= pieces;
}

void raiseVersions(soci::session& s, std::int64_t userId, unsigned pieces) {
    const long long id = userId;
    auto step = [pieces](unsigned piece) { return (pieces & piece) ? 1 : 0; };
    const int p = step(kProducts), o = step(kOrders), a = step(kSales), t = step(kSettlements),
              k = step(kStock), q = step(kInquiries), r = step(kReviews);
    s << "UPDATE users SET data_version = data_version + 1, product_version = product_version + :p,"
         " order_version = order_version + :o, sale_version = sale_version + :a,"
         " settlement_version = settlement_version + :t, stock_version = stock_version + :k,"
         " inquiry_version = inquiry_version + :q, review_version = review_version + :r WHERE id = :id",
        soci::use(p), soci::use(o), soci::use(a), soci::use(t), soci::use(k), soci::use(q), soci::use(r),
        soci::use(id);
}

std::int64_t Versions::of(unsigned pieces) const {
    if (pieces == 0)
        return data;
    // Each piece's version only rises, so their sum rises whenever one of them does.
    std::int64_t sum = 0;
    const std::pair<unsigned, std::int64_t> all[] = {
        {kProducts, products}, {kOrders, orders},       {kSales, sales},    {kSettlements, settlements},
        {kStock, stock},       {kInquiries, inquiries}, {kReviews, reviews}};
    for (const auto& [piece, version] : all)
        if (pieces & piece)
            sum += version;
    return sum;
}

Versions versions(soci::session& s, std::int64_t userId) {
    const long long id = userId;
    long long d = 0, p = 0, o = 0, a = 0, t = 0, k = 0, q = 0, r = 0;
    s << "SELECT data_version, product_version, order_version, sale_version, settlement_version,"
         " stock_version, inquiry_version, review_version FROM users WHERE id = :id",
        soci::use(id), soci::into(d), soci::into(p), soci::into(o), soci::into(a), soci::into(t),
        soci::into(k), soci::into(q), soci::into(r);
    return {d, p, o, a, t, k, q, r};
}

std::int64_t dataVersion(soci::session& s, std::int64_t userId) {
    const long long id = userId;
    long long version = 0;
    s << "SELECT data_version FROM users WHERE id = :id", soci::use(id), soci::into(version);
    return version;
}

} // namespace zorv::server::rows
