#include "http/feedback_routes.h"

#include "http/reply.h"
#include "http/request.h"
#include "http/router.h"
#include "store/database.h"
#include "store/feedback_repository.h"

#include <nlohmann/json.hpp>

namespace zorv::server {

namespace {

using nlohmann::json;

json inquiryList(Database& db, std::int64_t user) {
    const auto records = db.read([user](soci::session& s) { return FeedbackRepository(s, user).inquiries(); });
    json out = json::array();
    for (const InquiryRecord& q : records)
        out.push_back({{"id", q.id},
                       {"platform", q.platform},
                       {"title", q.data.title},
                       {"content", q.data.content},
                       {"product_name", q.data.productName},
                       {"customer_name", q.data.customerName},
                       {"is_answered", q.data.answered},
                       {"date", q.data.date}});
    return out;
}

json reviewList(Database& db, std::int64_t user) {
    const auto records = db.read([user](soci::session& s) { return FeedbackRepository(s, user).reviews(); });
    json out = json::array();
    for (const ReviewRecord& r : records)
        out.push_back({{"id", r.id},
                       {"platform", r.platform},
                       {"reviewer_name", r.data.reviewerName},
                       {"content", r.data.content},
                       {"rating", r.data.rating},
                       {"product_name", r.data.productName},
                       {"is_answered", r.data.answered},
                       {"date", r.data.date}});
    return out;
}

} // namespace

void installFeedbackRoutes(Router& router, Database& db) {
    // The "/reload" variants pull from the marketplaces first (a hook of the marketplace routes).
    auto inquiries = [&db](const Request& r) { return Reply::ok(inquiryList(db, r.user().userId)); };
    router.get("/service/inquiry", inquiries);
    router.get("/service/inquiry/reload", inquiries);
    auto reviews = [&db](const Request& r) { return Reply::ok(reviewList(db, r.user().userId)); };
    router.get("/service/review", reviews);
    router.get("/service/review/reload", reviews);
}

} // namespace zorv::server
