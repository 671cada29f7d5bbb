#include "http/feedback_routes.h"

#include "http/answer_cache.h"
#include "http/reply.h"
#include "http/request.h"
#include "http/router.h"
#include "store/database.h"
#include "store/feedback_repository.h"

#include <nlohmann/json.hpp>

namespace zorv::server {

namespace {

using nlohmann::json;

json inquiryList(const std::vector<InquiryRecord>& records) {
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

json reviewList(const std::vector<ReviewRecord>& records) {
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

void installFeedbackRoutes(Router& router, AnswerCache& cache) {
    cache.define("inquiry", kInquiries, [](soci::session& s, std::int64_t user) {
        return Reply::ok(inquiryList(FeedbackRepository(s, user).inquiries())).body;
    });
    cache.define("review", kReviews, [](soci::session& s, std::int64_t user) {
        return Reply::ok(reviewList(FeedbackRepository(s, user).reviews())).body;
    });
    // The "/reload" variants pull from the marketplaces first (a hook of the marketplace routes).
    auto inquiries = [&cache](const Request& r) { return cache.answer(r, "inquiry"); };
    router.get("/service/inquiry", inquiries);
    router.get("/service/inquiry/reload", inquiries);
    auto reviews = [&cache](const Request& r) { return cache.answer(r, "review"); };
    router.get("/service/review", reviews);
    router.get("/service/review/reload", reviews);
}

} // namespace zorv::server
