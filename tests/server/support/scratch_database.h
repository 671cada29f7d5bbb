#pragma once

#include <filesystem>
#include <string>

namespace zorv::test {

enum class Backend { Sqlite, Postgresql };

const char* backendName(Backend backend);

// An empty database of its own for one test: a new SQLite file in `dir`, or a new PostgreSQL
// database on the cluster named by ZORV_TEST_PG_URL, dropped again on destruction.
class ScratchDatabase {
public:
    ScratchDatabase(Backend backend, const std::filesystem::path& dir);
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    // The value for --db.
    const std::string& url() const { return url_; }

    static bool postgresAvailable();

private:
    std::string url_;
    std::string pgName_;
};

} // namespace zorv::test
