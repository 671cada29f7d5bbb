#include "store/feedback_repository.h"

#include "store/database.h"
#include "store/rows.h"

#include <soci/soci.h>

namespace zorv::server {

FeedbackRepository::FeedbackRepository(soci::session& s, std::int64_t userId)
    : s_(s)
    , userId_(userId) {}

FeedbackTotals FeedbackRepository::apply(const std::string& market, const std::vector<InquiryData>& inquiries,
                                         const std::vector<ReviewData>& reviews) {
    FeedbackTotals totals;
    long long before = 0, after = 0;
    s_ << "SELECT COUNT(*) FROM inquiries WHERE user_id = :u", soci::use(userId_), soci::into(before);
    for (const InquiryData& q : inquiries) {
        const int answered = q.answered ? 1 : 0;
        // A row the marketplace did not change is left alone, so a synchronisation that brought nothing new
        // keeps the cached answer.
        soci::statement st =
            (s_.prepare
                 << "INSERT INTO inquiries (user_id, platform, market_id, title, content, product_name,"
                    " customer_name, is_answered, created_at) VALUES (:u, :p, :m, :t, :c, :pn, :cn, :a, :d)"
                    " ON CONFLICT (user_id, platform, market_id) DO UPDATE SET title = excluded.title,"
                    " content = excluded.content, product_name = excluded.product_name,"
                    " customer_name = excluded.customer_name, is_answered = excluded.is_answered,"
                    " created_at = excluded.created_at"
                    " WHERE inquiries.title <> excluded.title OR inquiries.content <> excluded.content"
                    " OR inquiries.product_name <> excluded.product_name"
                    " OR inquiries.customer_name <> excluded.customer_name"
                    " OR inquiries.is_answered <> excluded.is_answered"
                    " OR inquiries.created_at <> excluded.created_at",
             soci::use(userId_), soci::use(market), soci::use(q.marketId), soci::use(q.title),
             soci::use(q.content), soci::use(q.productName), soci::use(q.customerName), soci::use(answered),
             soci::use(q.date));
        st.execute(true);
        if (st.get_affected_rows() > 0)
            rows::changed(kInquiries);
    }
    s_ << "SELECT COUNT(*) FROM inquiries WHERE user_id = :u", soci::use(userId_), soci::into(after);
    totals.newInquiries = after - before;

    s_ << "SELECT COUNT(*) FROM reviews WHERE user_id = :u", soci::use(userId_), soci::into(before);
    for (const ReviewData& r : reviews) {
        const int answered = r.answered ? 1 : 0;
        soci::statement st =
            (s_.prepare
                 << "INSERT INTO reviews (user_id, platform, market_id, reviewer_name, content, rating,"
                    " product_name, is_answered, created_at) VALUES (:u, :p, :m, :n, :c, :r, :pn, :a, :d)"
                    " ON CONFLICT (user_id, platform, market_id) DO UPDATE SET"
                    " reviewer_name = excluded.reviewer_name, content = excluded.content,"
                    " rating = excluded.rating, product_name = excluded.product_name,"
                    " is_answered = excluded.is_answered, created_at = excluded.created_at"
                    " WHERE reviews.reviewer_name <> excluded.reviewer_name"
                    " OR reviews.content <> excluded.content OR reviews.rating <> excluded.rating"
                    " OR reviews.product_name <> excluded.product_name"
                    " OR reviews.is_answered <> excluded.is_answered"
                    " OR reviews.created_at <> excluded.created_at",
             soci::use(userId_), soci::use(market), soci::use(r.marketId), soci::use(r.reviewerName),
             soci::use(r.content), soci::use(r.rating), soci::use(r.productName), soci::use(answered),
             soci::use(r.date));
        st.execute(true);
        if (st.get_affected_rows() > 0)
            rows::changed(kReviews);
    }
    s_ << "SELECT COUNT(*) FROM reviews WHERE user_id = :u", soci::use(userId_), soci::into(after);
    totals.newReviews = after - before;
    return totals;
}

std::vector<InquiryRecord> FeedbackRepository::inquiries() {
    std::vector<InquiryRecord> out;
    soci::rowset<soci::row> rs =
        (s_.prepare
             << "SELECT id, platform, market_id, title, content, product_name, customer_name, is_answered,"
                " created_at FROM inquiries WHERE user_id = :u ORDER BY created_at DESC, id DESC",
         soci::use(userId_));
    for (const soci::row& r : rs) {
        InquiryRecord q;
        q.id = rows::integer(r, 0);
        q.platform = rows::text(r, 1);
        q.data.marketId = rows::text(r, 2);
        q.data.title = rows::text(r, 3);
        q.data.content = rows::text(r, 4);
        q.data.productName = rows::text(r, 5);
        q.data.customerName = rows::text(r, 6);
        q.data.answered = rows::integer(r, 7) != 0;
        q.data.date = rows::text(r, 8);
        out.push_back(std::move(q));
    }
    return out;
}

std::vector<ReviewRecord> FeedbackRepository::reviews() {
    std::vector<ReviewRecord> out;
    soci::rowset<soci::row> rs =
        (s_.prepare
             << "SELECT id, platform, market_id, reviewer_name, content, rating, product_name, is_answered,"
                " created_at FROM reviews WHERE user_id = :u ORDER BY created_at DESC, id DESC",
         soci::use(userId_));
    for (const soci::row& r : rs) {
        ReviewRecord v;
        v.id = rows::integer(r, 0);
        v.platform = rows::text(r, 1);
        v.data.marketId = rows::text(r, 2);
        v.data.reviewerName = rows::text(r, 3);
        v.data.content = rows::text(r, 4);
        v.data.rating = rows::real(r, 5);
        v.data.productName = rows::text(r, 6);
        v.data.answered = rows::integer(r, 7) != 0;
        v.data.date = rows::text(r, 8);
        out.push_back(std::move(v));
    }
    return out;
}

} // namespace zorv::server
