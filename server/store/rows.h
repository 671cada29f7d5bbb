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

// Starts a write of the user's data: takes the user's row lock for the rest of the transaction, so
// one user's writes run one after another on PostgreSQL as they do on SQLite (read-modify-write
// steps such as stock additions stay exact).
void lockUser(soci::session& s, std::int64_t userId);

// Marks the user's catalogue, orders or settlements as changed, so the cached answers built from
// them are rebuilt. Stock, events and memos are read fresh and need no mark.
void touchUser(soci::session& s, std::int64_t userId);
std::int64_t dataVersion(soci::session& s, std::int64_t userId);

} // namespace zorv::server::rows
