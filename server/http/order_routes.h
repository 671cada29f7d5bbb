#pragma once

namespace zorv::server {

class AnswerCache;
class Database;
class MarketRoutes;
class Router;
struct BodyShape;

// Orders by marketplace, the daily sales derived from them, and settlements.
void installOrderRoutes(Router& router, Database& db, AnswerCache& cache);
// Inventory and backorders per option.
void installStockRoutes(Router& router, Database& db, AnswerCache& cache);
// Tracking numbers sent to the marketplaces (Ably and Zigzag: kept only), lines they took shipped.
void installDispatchRoutes(Router& router, Database& db, MarketRoutes& markets);
// The Ably order spreadsheet import.
void installAblyRoutes(Router& router, Database& db);
// What the import's body must be: a list of at most 20,000 records, of which only the columns read are
// kept.
const BodyShape& ablyUploadShape();

} // namespace zorv::server
