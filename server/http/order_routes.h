#pragma once

namespace zorv::server {

class AnswerCache;
class Database;
class Router;

// Orders by marketplace, the daily sales derived from them, and settlements.
void installOrderRoutes(Router& router, Database& db, AnswerCache& cache);
// Inventory and backorders per option.
void installStockRoutes(Router& router, Database& db, AnswerCache& cache);
// The Ably order spreadsheet import.
void installAblyRoutes(Router& router, Database& db);

} // namespace zorv::server
