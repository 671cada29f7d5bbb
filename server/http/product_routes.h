#pragma once

namespace zorv::server {

class AnswerCache;
class Database;
class Router;

// The catalogue: products with their listings and options, linking, unlinking, renaming, repricing.
void installProductRoutes(Router& router, Database& db, AnswerCache& cache);

} // namespace zorv::server
