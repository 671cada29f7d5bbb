#pragma once

namespace zorv::server {

class Database;
class Router;

// The catalogue: products with their listings and options, linking, unlinking, renaming, repricing.
void installProductRoutes(Router& router, Database& db);

} // namespace zorv::server
