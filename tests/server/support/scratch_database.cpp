#include "support/scratch_database.h"

#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>

#include <cstdlib>
#include <random>
#include <regex>
#include <stdexcept>

namespace zorv::test {

namespace {

std::string adminUrl() {
    const char* url = std::getenv("ZORV_TEST_PG_URL");
    return url ? url : "";
}

// SOCI takes libpq's keyword list after the scheme.
std::string keywordList(const std::string& url) {
    const std::string scheme = "postgresql://";
    if (url.rfind(scheme, 0) != 0 || url.find('=') == std::string::npos)
        throw std::runtime_error("ZORV_TEST_PG_URL must look like postgresql://host=... dbname=...");
    return url.substr(scheme.size());
}

std::string withDatabase(const std::string& keywords, const std::string& name) {
    static const std::regex dbname(R"(dbname=\S*)");
    if (std::regex_search(keywords, dbname))
        return std::regex_replace(keywords, dbname, "dbname=" + name);
    return keywords + " dbname=" + name;
}

} // namespace

const char* backendName(Backend backend) {
    return backend == Backend::Sqlite ? "Sqlite" : "Postgresql";
}

bool ScratchDatabase::postgresAvailable() {
    return !adminUrl().empty();
}

ScratchDatabase::ScratchDatabase(Backend backend, const std::filesystem::path& dir) {
    if (backend == Backend::Sqlite) {
        url_ = "sqlite:" + (dir / "zorv.db").string();
        return;
    }
    std::random_device random;
    std::uniform_int_distribution<unsigned long long> pick;
    char name[40];
    std::snprintf(name, sizeof name, "zorv_test_%016llx", pick(random));
    pgName_ = name;
    soci::session admin(soci::postgresql, keywordList(adminUrl()));
    admin << "CREATE DATABASE " + pgName_;
    url_ = "postgresql://" + withDatabase(keywordList(adminUrl()), pgName_);
}

ScratchDatabase::~ScratchDatabase() {
    if (pgName_.empty())
        return;
    try {
        soci::session admin(soci::postgresql, keywordList(adminUrl()));
        admin << "DROP DATABASE IF EXISTS " + pgName_ + " WITH (FORCE)";
    } catch (...) {
        // A leftover scratch database dies with the throw-away cluster.
    }
}

} // namespace zorv::test
