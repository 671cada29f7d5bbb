#pragma once

#include "market/marketplace_connector.h"

#include <cstdint>
#include <string>
#include <vector>

namespace soci {
class session;
}

namespace zorv::server {

struct InquiryRecord {
    std::int64_t id = 0;
    std::string platform;
    InquiryData data;
};

struct ReviewRecord {
    std::int64_t id = 0;
    std::string platform;
    ReviewData data;
};

// What one marketplace's synchronisation changed.
struct FeedbackTotals {
    std::int64_t newInquiries = 0;
    std::int64_t newReviews = 0;
};

// One user's customer inquiries and reviews from the marketplaces. Works inside the caller's transaction.
class FeedbackRepository {
public:
    FeedbackRepository(soci::session& s, std::int64_t userId);

    // Adds what is new and updates what the marketplace changed (an inquiry answered since).
    FeedbackTotals apply(const std::string& market, const std::vector<InquiryData>& inquiries,
                         const std::vector<ReviewData>& reviews);
    // Newest first.
    std::vector<InquiryRecord> inquiries();
    std::vector<ReviewRecord> reviews();

private:
    soci::session& s_;
    long long userId_;
};

} // namespace zorv::server
