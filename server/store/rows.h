#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace soci {
class row;
class session;
} // namespace soci

namespace zorv::server::rows {

// Column reads that do not depend on how each driver reports a column's type (SQLite reports
// expressions by their value, PostgreSQL sums of integers as numeric).
std::int64_t integer(const soci::row& r, std::size_t i);
double real(const soci::row& r, std::size_t i);
std::string text(const soci::row& r, std::size_t i);
std::optional<std::string> optionalText(const soci::row& r, std::size_t i);
bool isNull(const soci::row& r, std::size_t i);

// A fresh id from the one sequence shared by products and options.
std::int64_t nextCatalogId(soci::session& s);

// Takes the user's row lock for the rest of the transaction, so one user's writes run one after
// another on PostgreSQL as they do on SQLite (read-modify-write steps such as stock additions stay
// exact). Database::writeFor does this; nothing else needs to.
void lockUser(soci::session& s, std::int64_t userId);

// Collects, for the write running on this thread, which pieces (Database's Piece bits) changed.
// Repositories call changed(); Database::writeFor opens the scope and raises the versions once at
// the end. Outside writeFor changed() does nothing.
class ChangeScope {
public:
    ChangeScope();
    ~ChangeScope();
    ChangeScope(const ChangeScope&) = delete;
    ChangeScope& operator=(const ChangeScope&) = delete;
    unsigned pieces() const { return pieces_; }

private:
    friend void changed(unsigned pieces);
    unsigned pieces_ = 0;
    ChangeScope* outer_;
};
void changed(unsigned pieces);

// Raises data_version by one and each named piece's version by one.
void raiseVersions(soci::session& s, std::int64_t userId, unsigned pieces);
std::int64_t dataVersion(soci::session& s, std::int64_t userId);

struct Versions {
    std::int64_t data = 0, products = 0, orders = 0, sales = 0, settlements = 0, stock = 0, inquiries = 0,
                 reviews = 0;
    // One number that rises whenever any of `pieces` changes (the data version for none).
    std::int64_t of(unsigned pieces) const;
};
Versions versions(soci::session& s, std::int64_t userId);

} // namespace zorv::server::rows
