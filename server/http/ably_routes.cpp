#include "http/order_routes.h"

#include "http/http_error.h"
#include "http/idempotency.h"
#include "http/json_body.h"
#include "http/json_fields.h"
#include "http/reply.h"
#include "http/request.h"
#include "http/request_budget.h"
#include "http/router.h"
#include "market/marketplace_connector.h"
#include "store/catalog_repository.h"
#include "store/database.h"
#include "store/order_import.h"
#include "store/order_repository.h"
#include "store/rows.h"
#include "store/shipping.h"
#include "util/iso_time.h"

#include <nlohmann/json.hpp>
#include <soci/soci.h>

#include <cstdlib>
#include <map>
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
const char* const kSingleOption = "단일 상품";

// The columns readRecord reads; the parse keeps no others.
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

struct AblyRecord {
    std::string productOrderNo;
    std::string orderNo;
    std::string paidAt; // UTC ISO 8601
    std::string productNo;
    std::string productName;
    std::int64_t price = 0;
    std::string option;
    std::int64_t quantity = 1;
    std::int64_t paid = 0;
    std::string buyer;
    std::string receiverName;
    std::string receiverPhone;
    std::string zipCode;
    std::string address;
    std::string deliveryMemo;
    std::string status;
    std::optional<std::string> claim;
};

std::string withoutSpaces(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            out += c;
    return out;
}

// Ably's Korean order states onto the codes the other marketplaces use; an unknown state is kept as
// written, which the client shows as it is.
void mapStatus(const std::string& text, AblyRecord& r) {
    struct Rule {
        const char* korean;
        const char* status;
        const char* claim;
    };
    static const Rule rules[] = {
        {"결제완료", "PAYED", nullptr},
        {"결제대기", "PAYED", nullptr},
        {"상품준비중", "PAYED", nullptr},
        {"배송준비중", "PAYED", nullptr},
        {"배송중", "DELIVERING", nullptr},
        {"배송완료", "DELIVERED", nullptr},
        {"구매확정", "PURCHASE_DECIDED", nullptr},
        {"취소요청", "PAYED", "CANCEL_REQUEST"},
        {"취소접수", "PAYED", "CANCEL_REQUEST"},
        {"취소완료", "CANCELED", nullptr},
        {"주문취소", "CANCELED", nullptr},
        {"반품요청", "DELIVERED", "RETURN_REQUEST"},
        {"반품접수", "DELIVERED", "RETURN_REQUEST"},
        {"반품완료", "RETURNED", nullptr},
        {"교환요청", "DELIVERED", "EXCHANGE_REQUEST"},
        {"교환접수", "DELIVERED", "EXCHANGE_REQUEST"},
        {"교환완료", "EXCHANGED", nullptr},
    };
    const std::string key = withoutSpaces(text);
    for (const Rule& rule : rules)
        if (key == rule.korean) {
            r.status = rule.status;
            if (rule.claim)
                r.claim = rule.claim;
            return;
        }
    r.status = text.empty() ? "PAYED" : text;
}

// The spreadsheet's payment time, in Korean local time unless it names a zone: ISO 8601,
// "2026.03.01 14:05(:09)", "2026/03/01", or a spreadsheet day number such as "46082.5".
std::optional<std::int64_t> paymentTime(const std::string& raw) {
    if (auto ms = isotime::parse(raw); ms && raw.find_first_of("Zz+") != std::string::npos)
        return ms;
    if (!raw.empty() && raw.find_first_not_of("0123456789.") == std::string::npos) {
        char* end = nullptr;
        const double serial = std::strtod(raw.c_str(), &end);
        if (*end == 0 && serial > 20000 && serial < 80000)
            return static_cast<std::int64_t>((serial - 25569.0) * 86'400'000.0) - 9 * 3'600'000LL;
        return std::nullopt;
    }
    std::vector<int> parts;
    int current = -1;
    for (char c : raw + " ") {
        if (c >= '0' && c <= '9') {
            current = (current < 0 ? 0 : current) * 10 + (c - '0');
            if (current > 99999)
                return std::nullopt;
        } else if (current >= 0) {
            parts.push_back(current);
            current = -1;
        }
    }
    if (parts.size() < 3 || parts.size() > 7)
        return std::nullopt;
    parts.resize(6, 0);
    char iso[40];
    std::snprintf(iso, sizeof iso, "%04d-%02d-%02dT%02d:%02d:%02d+09:00", parts[0], parts[1], parts[2],
                  parts[3], parts[4], parts[5]);
    return isotime::parse(iso);
}

// Every key read here is one of kColumns.
AblyRecord readRecord(const json& item, std::size_t index) {
    const std::string where = std::to_string(index + 1) + "번째 행: ";
    if (!item.is_object())
        throw HttpError::badRequest(where + "주문 정보가 올바르지 않습니다.");
    AblyRecord r;
    r.productOrderNo = fields::text(item, "상품주문번호", 64, false, where);
    r.orderNo = fields::text(item, "주문번호", 64, false, where);
    const std::string paid = fields::text(item, "결제일", 64, false, where);
    const auto paidAt = paymentTime(paid);
    if (!paidAt)
        throw HttpError::badRequest(where + "'결제일' 값을 날짜로 읽을 수 없습니다.");
    r.paidAt = isotime::format(*paidAt);
    r.productNo = std::to_string(fields::integer(item, "상품번호", 0, INT64_MAX, where));
    r.productName = fields::text(item, "상품명", 300, false, where);
    r.price = fields::integer(item, "판매가", 0, 10'000'000'000LL, where);
    r.option = fields::text(item, "옵션 정보", 300, true, where);
    if (r.option == kSingleOption)
        r.option.clear();
    r.quantity = fields::integer(item, "수량", 1, 100'000, where);
    r.paid = fields::integer(item, "결제액", -10'000'000'000LL, 10'000'000'000LL, where);
    r.buyer = fields::optionalText(item, "수취인명", 100, "", where);
    if (r.buyer.empty())
        r.buyer = fields::optionalText(item, "주문자명", 100, "", where);
    // Kept with the order for the packing export.
    r.receiverName = fields::optionalText(item, "수취인명", 100, "", where);
    r.receiverPhone = fields::optionalText(item, "수취인 연락처", 50, "", where);
    r.zipCode = fields::optionalText(item, "우편번호", 20, "", where);
    r.address = fields::optionalText(item, "배송지 주소", 500, "", where);
    r.deliveryMemo = fields::optionalText(item, "배송 메모", 500, "", where);
    mapStatus(fields::optionalText(item, "주문상태", 50, "결제 완료", where), r);
    return r;
}

struct UploadCount {
    std::size_t created = 0;
    std::size_t updated = 0;
};

// The first row of an order speaks for the order: its date, buyer and receiver, whatever later rows say.
using FirstRows = std::map<std::string, const AblyRecord*>;

void store(OrderImport& import, const AblyRecord& r, UploadCount& count,
           FirstRows& firstRows) {
    // A file downloaded before the parcel left still says "paid": a line already shipped keeps its state
    // (a claim on it is still taken).
    std::string status = r.status;
    std::optional<std::string> claim = r.claim;
    bool keptShipped = false;
    if (status == "PAYED")
        if (const auto current = import.lineStatus(r.productOrderNo); current && isShippedOrLater(*current)) {
            status = *current;
            keptShipped = true;
        }
    OrderLineRecord line;
    line.productOrderNo = r.productOrderNo;
    line.status = status;
    line.claimStatus = claim;
    line.optionId =
        import.option(r.productNo, r.productName, static_cast<double>(r.price), r.paidAt, r.option);
    line.quantity = r.quantity;
    // Nothing of a shipped line is left to pack.
    line.remainQuantity = keptShipped ? 0 : r.quantity;
    line.amount = static_cast<double>(r.paid);
    const auto [first, isFirst] = firstRows.emplace(r.orderNo, &r);
    ++(import.put(r.orderNo, first->second->paidAt, first->second->buyer, line) ? count.created : count.updated);
    // Where the parcel goes, once per order of the upload (the packing export reads it).
    if (isFirst)
        import.setReceiver(r.orderNo, {r.receiverName, r.receiverPhone, r.zipCode, r.address, r.deliveryMemo});
}

} // namespace

void installAblyRoutes(Router& router, Database& db) {
    router.post(
        "/service/ably/upload-order",
        [&db](const Request& r) {
            const auto user = r.user().userId;
            // At most kMaxRecords records, each holding only the columns read below.
            const json body = parseBody(r.body, ablyUploadShape());
            std::vector<AblyRecord> records;
            std::set<std::string> seen;
            for (std::size_t i = 0; i < body.size(); ++i) {
                budget::check();
                records.push_back(readRecord(body[i], i));
                if (!seen.insert(records.back().productOrderNo).second)
                    throw HttpError::badRequest(std::to_string(i + 1) +
                                                "번째 행: 상품주문번호가 중복되었습니다.");
            }
            return writeOnce(db, r, [&](soci::session& s) {
                UploadCount count;
                OrderImport import(s, user, "ably");
                FirstRows firstRows;
                for (const AblyRecord& record : records) {
                    // Past the budget the transaction rolls back: nothing of the upload is stored.
                    budget::check();
                    store(import, record, count, firstRows);
                }
                return Reply::json({{"result", true},
                                    {"count", records.size()},
                                    {"created", count.created},
                                    {"updated", count.updated}});
            });
        },
        kUploadBody, kUploadBudget);
}

} // namespace zorv::server
