#pragma once

#include "store/database.h"
#include "store/migration.h"

#include <string>
#include <string_view>
#include <vector>

namespace zorv::server {

// Brings a database up to the newest schema at start-up. All pending steps run in one transaction,
// so a failed step leaves the schema as it was; concurrent starts on one PostgreSQL database queue
// on an advisory lock.
class Migrator {
public:
    explicit Migrator(Database& db);

    // Applies the pending steps of `steps` and returns the schema version afterwards. Refuses a
    // database whose schema is newer than this build knows.
    int run(const std::vector<Migration>& steps);

    static std::string expand(std::string_view sql, Dialect dialect);

private:
    Database& db_;
};

} // namespace zorv::server
