#include "store/migrations.h"

namespace zorv::server {

const std::vector<Migration>& migrations() {
    static const std::vector<Migration> steps = {
        {1,
         "users",
         {
             "CREATE TABLE users ("
             " id {{ID}},"
             " login TEXT NOT NULL UNIQUE,"
             " password_hash TEXT NOT NULL,"
             " created_at BIGINT NOT NULL)",
         }},
    };
    return steps;
}

} // namespace zorv::server
