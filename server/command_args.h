#pragma once

#include "config.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zorv::server {

// The options of an operator subcommand ("zorv-server seed", "zorv-server demand"): "--flag value" or
// "--flag=value", each flag from the command's own list.
struct CommandArgs {
    std::map<std::string, std::string> given;
    bool help = false;
    std::string error; // why the line was refused; empty when it was not

    bool has(const std::string& flag) const { return given.count(flag) > 0; }
    std::string value(const std::string& flag, const std::string& fallback = {}) const;
};

CommandArgs parseCommandArgs(const std::vector<std::string>& args, const std::vector<std::string>& known);

// The service's configuration from the options a command shares with it (--db, --data-dir,
// --public-url) and the environment. Throws ConfigError.
Config commandConfig(const CommandArgs& args);

// "YYYY-MM-DD" as days since 1970-01-01; nothing for any other text.
std::optional<std::int64_t> parseDayArg(const std::string& text);

} // namespace zorv::server
