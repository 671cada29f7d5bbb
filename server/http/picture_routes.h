#pragma once

#include <filesystem>

namespace zorv::server {

class Router;

// GET /pictures/demo/<name>: the demo's product pictures from the data folder, without a token.
void installPictureRoutes(Router& router, const std::filesystem::path& dataDir);

} // namespace zorv::server
