#pragma once

#include <string>
#include <vector>

namespace zorv::server {

// The "demand" subcommand: args exclude "zorv-server demand". Returns the process exit code.
int demandCommand(const std::vector<std::string>& args);

} // namespace zorv::server
