#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace soci {
class session;
}

namespace zorv::server {

// Reads the rows of one query straight from the driver (sqlite3 or libpq), column by column, for
// the large reads: SOCI's dynamic rows cost more per value than the query itself. Parameters are
// integers written $1, $2, … in the SQL, each used once and in order. Values are valid until next().
class RowReader {
public:
    RowReader(soci::session& s, const std::string& sql, const std::vector<std::int64_t>& params);
    ~RowReader();
    RowReader(const RowReader&) = delete;
    RowReader& operator=(const RowReader&) = delete;

    bool next();
    bool isNull(int column) const;
    std::int64_t integer(int column) const;  // 0 for NULL
    double real(int column) const;           // 0 for NULL
    std::string_view text(int column) const; // empty for NULL

    struct Cursor;

private:
    std::unique_ptr<Cursor> cursor_;
};

// "user_id = $1" for reading all of one user's rows of a large table. On SQLite, whose file usually
// holds one seller, it keeps the planner off the user index: reading the table straight through is
// several times faster than fetching each row through the index.
std::string ownerFilter(soci::session& s);

} // namespace zorv::server
