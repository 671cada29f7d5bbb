#pragma once

namespace zorv::server {

class Database;
class Router;

// Calendar events and memo cards of the home page.
void installHomeRoutes(Router& router, Database& db);

} // namespace zorv::server
