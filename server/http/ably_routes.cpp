#include "http/order_routes.h"

#include "http/http_error.h"
#include "http/idempotency.h"
#include "http/json_body.h"
#include "http/json_fields.h"
#include "http/reply.h"
#include "http/request.h"
#include "http/request_budget.h"
#include "http/router.h"
#include "market/ably_import.h"
#include "store/ably_orders.h"

#include <nlohmann/json.hpp>

#include <set>

namespace zorv::server {

namespace {

using nlohmann::json;

// 20,000 records with long addresses are about 15 MB of compact JSON.
constexpr std::size_t kUploadBody = 48 * 1024 * 1024;
constexpr std::size_t kMaxRecords = 20'000;
// Storing 20,000 records takes seconds; the client waits three minutes.
constexpr auto kUploadBudget = std::chrono::seconds(120);
constexpr int kMaxDepth = 8;

// The columns readRow reads; the parse keeps no others.
const char* const kColumns[] = {"상품주문번호", "주문번호",    "결제일",    "상품번호",
                                "상품명",       "판매가",      "옵션 정보", "수량",
                                "결제액",       "수취인명",    "주문자명",  "수취인 연락처",
                                "우편번호",     "배송지 주소", "배송 메모", "주문상태"};

} // namespace

const BodyShape& ablyUploadShape() {
    static const BodyShape shape = [] {
        BodyShape s;
        s.list = true;
        s.otherKind = "주문 목록(배열)이 필요합니다.";
        s.maxDepth = kMaxDepth;
        s.maxItems = kMaxRecords;
        s.tooMany = "한 번에 올릴 수 있는 주문은 20000건까지입니다.";
        s.itemKeys.assign(std::begin(kColumns), std::end(kColumns));
        return s;
    }();
    return shape;
}

namespace {

// Every key read here is one of kColumns.
ably::Row readRow(const json& item, std::size_t index) {
    const std::string where = std::to_string(index + 1) + "번째 행: ";
    if (!item.is_object())
        throw HttpError::badRequest(where + "주문 정보가 올바르지 않습니다.");
    ably::Row r;
    r.productOrderNo = fields::text(item, "상품주문번호", 64, false, where);
    r.orderNo = fields::text(item, "주문번호", 64, false, where);
    const auto paidAt = ably::paymentTime(fields::text(item, "결제일", 64, false, where));
    if (!paidAt)
        throw HttpError::badRequest(where + "'결제일' 값을 날짜로 읽을 수 없습니다.");
    r.paidAt = *paidAt;
    r.productNo = fields::integer(item, "상품번호", 0, INT64_MAX, where);
    r.productName = fields::text(item, "상품명", 300, false, where);
    r.price = fields::integer(item, "판매가", 0, 10'000'000'000LL, where);
    r.option = fields::text(item, "옵션 정보", 300, true, where);
    r.quantity = fields::integer(item, "수량", 1, 100'000, where);
    r.paid = fields::integer(item, "결제액", -10'000'000'000LL, 10'000'000'000LL, where);
    r.receiver.name = fields::optionalText(item, "수취인명", 100, "", where);
    // The orderer stands in for a missing receiver only; read then, not before.
    if (r.receiver.name.empty())
        r.orderer = fields::optionalText(item, "주문자명", 100, "", where);
    r.receiver.phone = fields::optionalText(item, "수취인 연락처", 50, "", where);
    r.receiver.zipCode = fields::optionalText(item, "우편번호", 20, "", where);
    r.receiver.address = fields::optionalText(item, "배송지 주소", 500, "", where);
    r.receiver.memo = fields::optionalText(item, "배송 메모", 500, "", where);
    r.state = fields::optionalText(item, "주문상태", 50, "결제 완료", where);
    return r;
}

// At most kMaxRecords records, each holding only the columns read.
std::vector<ably::Line> readUpload(const std::string& text) {
    const json body = parseBody(text, ablyUploadShape());
    std::vector<ably::Line> lines;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < body.size(); ++i) {
        budget::check();
        lines.push_back(ably::lineOf(readRow(body[i], i)));
        if (!seen.insert(lines.back().productOrderNo).second)
            throw HttpError::badRequest(std::to_string(i + 1) + "번째 행: 상품주문번호가 중복되었습니다.");
    }
    return lines;
}

} // namespace

void installAblyRoutes(Router& router, Database& db) {
    router.post(
        "/service/ably/upload-order",
        [&db](const Request& r) {
            const auto user = r.user().userId;
            const std::vector<ably::Line> lines = readUpload(r.body);
            return writeOnce(db, r, [&](soci::session& s) {
                // Past the budget the transaction rolls back: nothing of the upload is stored.
                const AblyUploadCount count = storeAblyLines(s, user, lines, budget::check);
                return Reply::json({{"result", true},
                                    {"count", lines.size()},
                                    {"created", count.created},
                                    {"updated", count.updated}});
            });
        },
        kUploadBody, kUploadBudget);
}

} // namespace zorv::server
