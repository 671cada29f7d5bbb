#pragma once

namespace zorv::server {

class Database;
class Router;

// The reorder plan: per option, the forecast over lead time and order cycle with its safety stock, beside
// the stock and backorders it is set against.
void installPlanRoutes(Router& router, Database& db);

} // namespace zorv::server
