#pragma once

#include <string>
#include <vector>

namespace zorv::server {

// One schema step. Statements are written once for both databases; the few words that differ are
// placeholders the migrator expands:
//   {{ID}}    auto-numbered 64-bit primary key column type
//   {{BLOB}}  binary column type
struct Migration {
    int version;
    std::string name;
    std::vector<std::string> statements;
};

} // namespace zorv::server
