#include "command_args.h"

#include "util/iso_time.h"

#include <algorithm>

namespace zorv::server {

std::string CommandArgs::value(const std::string& flag, const std::string& fallback) const {
    const auto it = given.find(flag);
    return it == given.end() ? fallback : it->second;
}

CommandArgs parseCommandArgs(const std::vector<std::string>& args, const std::vector<std::string>& known) {
    CommandArgs out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            out.help = true;
            return out;
        }
        std::string flag = args[i], value;
        if (const auto eq = flag.find('='); eq != std::string::npos) {
            value = flag.substr(eq + 1);
            flag = flag.substr(0, eq);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        }
        if (std::find(known.begin(), known.end(), flag) == known.end()) {
            out.error = "unknown option '" + flag + "'";
            return out;
        }
        if (value.empty()) {
            out.error = flag + " needs a value";
            return out;
        }
        out.given[flag] = value;
    }
    return out;
}

Config commandConfig(const CommandArgs& args) {
    std::vector<std::string> serviceArgs;
    for (const char* flag : {"--db", "--data-dir", "--public-url"})
        if (args.has(flag)) {
            serviceArgs.push_back(flag);
            serviceArgs.push_back(args.value(flag));
        }
    return Config::parse(serviceArgs, Config::processEnvironment());
}

std::optional<std::int64_t> parseDayArg(const std::string& text) {
    const auto ms = isotime::parse(text);
    if (!ms || text.size() != 10)
        return std::nullopt;
    return *ms / 86'400'000;
}

} // namespace zorv::server
