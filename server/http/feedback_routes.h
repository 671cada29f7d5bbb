#pragma once

namespace zorv::server {

class Database;
class Router;

// The customer inquiries and reviews gathered from the seller's marketplaces; read only.
void installFeedbackRoutes(Router& router, Database& db);

} // namespace zorv::server
