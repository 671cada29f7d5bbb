#include "store/row_reader.h"

#include "store/store_error.h"

#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <charconv>
#include <cstdlib>

namespace zorv::server {

struct RowReader::Cursor {
    virtual ~Cursor() = default;
    virtual bool next() = 0;
    virtual bool isNull(int c) const = 0;
    virtual std::int64_t integer(int c) const = 0;
    virtual double real(int c) const = 0;
    virtual std::string_view text(int c) const = 0;
};

namespace {

class SqliteCursor final : public RowReader::Cursor {
public:
    SqliteCursor(sqlite_api::sqlite3* db, const std::string& sql, const std::vector<std::int64_t>& params) {
        if (sqlite_api::sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st_, nullptr) !=
            SQLITE_OK)
            throw StoreError(sqlite_api::sqlite3_errmsg(db));
        for (std::size_t i = 0; i < params.size(); ++i)
            sqlite_api::sqlite3_bind_int64(st_, static_cast<int>(i + 1), params[i]);
        db_ = db;
    }
    ~SqliteCursor() override { sqlite_api::sqlite3_finalize(st_); }
    bool next() override {
        const int rc = sqlite_api::sqlite3_step(st_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw StoreError(sqlite_api::sqlite3_errmsg(db_));
    }
    bool isNull(int c) const override { return sqlite_api::sqlite3_column_type(st_, c) == SQLITE_NULL; }
    std::int64_t integer(int c) const override { return sqlite_api::sqlite3_column_int64(st_, c); }
    double real(int c) const override { return sqlite_api::sqlite3_column_double(st_, c); }
    std::string_view text(int c) const override {
        const auto* p = reinterpret_cast<const char*>(sqlite_api::sqlite3_column_text(st_, c));
        if (!p)
            return {};
        return {p, static_cast<std::size_t>(sqlite_api::sqlite3_column_bytes(st_, c))};
    }

private:
    sqlite_api::sqlite3* db_ = nullptr;
    sqlite_api::sqlite3_stmt* st_ = nullptr;
};

class PostgresCursor final : public RowReader::Cursor {
public:
    PostgresCursor(PGconn* conn, const std::string& sql, const std::vector<std::int64_t>& params) {
        std::vector<std::string> texts;
        std::vector<const char*> values;
        texts.reserve(params.size());
        for (std::int64_t p : params)
            texts.push_back(std::to_string(p));
        for (const std::string& t : texts)
            values.push_back(t.c_str());
        result_ = PQexecParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                               nullptr, nullptr, 0);
        if (PQresultStatus(result_) != PGRES_TUPLES_OK) {
            const std::string message = PQresultErrorMessage(result_);
            PQclear(result_);
            throw StoreError(message);
        }
        rows_ = PQntuples(result_);
    }
    ~PostgresCursor() override { PQclear(result_); }
    bool next() override { return ++row_ < rows_; }
    bool isNull(int c) const override { return PQgetisnull(result_, row_, c); }
    std::int64_t integer(int c) const override {
        const std::string_view t = text(c);
        std::int64_t v = 0;
        if (std::from_chars(t.data(), t.data() + t.size(), v).ec != std::errc())
            return static_cast<std::int64_t>(real(c)); // a numeric with a fraction
        return v;
    }
    double real(int c) const override {
        if (isNull(c))
            return 0;
        return std::strtod(PQgetvalue(result_, row_, c), nullptr);
    }
    std::string_view text(int c) const override {
        return {PQgetvalue(result_, row_, c), static_cast<std::size_t>(PQgetlength(result_, row_, c))};
    }

private:
    PGresult* result_ = nullptr;
    int rows_ = 0;
    int row_ = -1;
};

} // namespace

RowReader::RowReader(soci::session& s, const std::string& sql, const std::vector<std::int64_t>& params) {
    // The drivers' classes carry no exported type information, so the backend is told by its name.
    const std::string backend = s.get_backend_name();
    if (backend == "sqlite3")
        cursor_ = std::make_unique<SqliteCursor>(
            static_cast<soci::sqlite3_session_backend*>(s.get_backend())->conn_, sql, params);
    else if (backend == "postgresql")
        cursor_ = std::make_unique<PostgresCursor>(
            static_cast<soci::postgresql_session_backend*>(s.get_backend())->conn_, sql, params);
    else
        throw StoreError("unsupported database backend");
}

RowReader::~RowReader() = default;

std::string ownerFilter(soci::session& s) {
    return s.get_backend_name() == "sqlite3" ? "+user_id = $1" : "user_id = $1";
}

bool RowReader::next() {
    return cursor_->next();
}
bool RowReader::isNull(int c) const {
    return cursor_->isNull(c);
}
std::int64_t RowReader::integer(int c) const {
    return cursor_->integer(c);
}
double RowReader::real(int c) const {
    return cursor_->real(c);
}
std::string_view RowReader::text(int c) const {
    return cursor_->text(c);
}

} // namespace zorv::server
