#pragma once

namespace zorv::server {

class AnswerCache;
class Router;

// The customer inquiries and reviews gathered from the seller's marketplaces; read only.
void installFeedbackRoutes(Router& router, AnswerCache& cache);

} // namespace zorv::server
