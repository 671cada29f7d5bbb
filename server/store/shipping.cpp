#include "store/shipping.h"
#include "util/text.h"

#include "store/database.h"
#include "store/order_repository.h"
#include "store/rows.h"

#include <soci/soci.h>

#include <map>
#include <set>

namespace zorv::server {

namespace {

// The packing desk's match key: product name and option text, a missing option counting as the single one.
std::string matchKey(const std::string& name, const std::string& config) {
    std::string option = trimmed(config);
    if (option.empty() || option == "선택 옵션 없음" || option == "null")
        option = "단일 상품";
    return trimmed(name) + "_" + option;
}

struct Line {
    long long id = 0, optionId = 0, quantity = 0, remain = 0;
    std::string productOrderNo, status, name, config;
    std::optional<std::string> claim;
};

std::optional<Line> findLine(soci::session& s, long long user, const ShipmentItem& item) {
    soci::rowset<soci::row> rs =
        (s.prepare
             << "SELECT ol.id, ol.option_id, ol.quantity, ol.remain_quantity, ol.status, ol.claim_status,"
                " p.name, op.option_config"
                " FROM order_lines ol"
                " JOIN options op ON op.id = ol.option_id"
                " JOIN products p ON p.id = op.product_id"
                " WHERE ol.user_id = :u AND ol.platform = :p AND ol.product_order_no = :n",
         soci::use(user), soci::use(item.platform), soci::use(item.productOrderNo));
    for (const soci::row& r : rs) {
        Line l;
        l.id = rows::integer(r, 0);
        l.optionId = rows::integer(r, 1);
        l.quantity = rows::integer(r, 2);
        l.remain = rows::integer(r, 3);
        l.status = rows::text(r, 4);
        l.claim = rows::optionalText(r, 5);
        l.name = rows::text(r, 6);
        l.config = rows::text(r, 7);
        l.productOrderNo = item.productOrderNo;
        return l;
    }
    return std::nullopt;
}

std::string optionLabel(const Line& l) {
    const std::string option = trimmed(l.config);
    return l.name + (option.empty() ? std::string() : " / " + option);
}

} // namespace

bool isShippedOrLater(const std::string& status) {
    static const std::set<std::string> shipped = {"DELIVERING", "DELIVERED", "PURCHASE_DECIDED", "RETURNED",
                                                  "EXCHANGED"};
    return shipped.count(status) > 0;
}

std::optional<ShipmentRefusal> shipLines(soci::session& s, std::int64_t userId,
                                         const std::vector<ShipmentItem>& items, const std::string& actor) {
    using Kind = ShipmentRefusal::Kind;
    const long long user = userId;
    std::vector<Line> lines;
    for (const ShipmentItem& item : items) {
        auto line = findLine(s, user, item);
        if (!line)
            return ShipmentRefusal{Kind::NotFound, "주문을 찾을 수 없습니다: " + item.productOrderNo};
        if (isShippedOrLater(line->status))
            return ShipmentRefusal{Kind::NotShippable, "이미 배송 처리된 주문입니다: " + item.productOrderNo};
        if (line->status != "PAYED")
            return ShipmentRefusal{Kind::NotShippable,
                                   "결제완료 상태가 아닌 주문입니다: " + item.productOrderNo};
        if (line->claim && !trimmed(*line->claim).empty())
            return ShipmentRefusal{Kind::NotShippable,
                                   "취소·교환·반품 요청이 있는 주문입니다: " + item.productOrderNo};
        if ((line->remain >= 1 ? line->remain : line->quantity) <= 0)
            return ShipmentRefusal{Kind::NotShippable,
                                   "포장할 수량이 없는 주문입니다: " + item.productOrderNo};
        lines.push_back(std::move(*line));
    }

    // What is on hand per option, and the options that share each match key (in the listing's order).
    StockRepository stock(s, userId);
    std::map<long long, long long> onHand;
    std::map<std::string, std::vector<long long>> byKey;
    for (const StockRecord& r : stock.list(StockRepository::Kind::Inventory)) {
        onHand[r.optionId] = r.quantity;
        byKey[matchKey(r.productName, r.optionConfig)].push_back(r.optionId);
    }
    std::set<long long> touched;
    for (const Line& l : lines) {
        long long need = l.remain >= 1 ? l.remain : l.quantity;
        const long long wanted = need;
        std::vector<long long> sources{l.optionId};
        for (long long option : byKey[matchKey(l.name, l.config)])
            if (option != l.optionId)
                sources.push_back(option);
        long long available = 0;
        for (long long option : sources)
            available += onHand[option];
        if (available < need)
            return ShipmentRefusal{Kind::Short, "재고가 부족합니다: " + optionLabel(l) + " (필요 " +
                                                    std::to_string(wanted) + "개, 재고 " +
                                                    std::to_string(available) + "개)"};
        for (long long option : sources) {
            const long long take = std::min(need, onHand[option]);
            if (take <= 0)
                continue;
            onHand[option] -= take;
            need -= take;
            touched.insert(option);
            if (need == 0)
                break;
        }
    }

    const StockCause cause{StockReason::Delivery, actor};
    for (long long option : touched)
        stock.set(StockRepository::Kind::Inventory, option, onHand[option], cause);
    for (const Line& l : lines)
        s << "UPDATE order_lines SET status = 'DELIVERING', remain_quantity = 0, awaiting_tracking = 1"
             " WHERE id = :id AND user_id = :u",
            soci::use(l.id), soci::use(user);
    rows::changed(kOrders | kSales);
    return std::nullopt;
}

std::optional<DispatchLine> findDispatchLine(soci::session& s, std::int64_t userId,
                                             const ShipmentItem& item) {
    const long long user = userId;
    soci::rowset<soci::row> rs =
        (s.prepare << "SELECT o.order_no, ol.status, ol.claim_status, ol.tracking_no"
                      " FROM order_lines ol JOIN orders o ON o.id = ol.order_id"
                      " WHERE ol.user_id = :u AND ol.platform = :p AND ol.product_order_no = :n",
         soci::use(user), soci::use(item.platform), soci::use(item.productOrderNo));
    for (const soci::row& r : rs)
        return DispatchLine{rows::text(r, 0), rows::text(r, 1), rows::optionalText(r, 2),
                            rows::optionalText(r, 3)};
    return std::nullopt;
}

std::optional<std::string> dispatchRefusal(const DispatchLine& line) {
    if (line.trackingNo)
        return "이미 송장번호가 등록된 주문입니다.";
    if (line.claimStatus && !trimmed(*line.claimStatus).empty())
        return "취소·교환·반품 요청이 있는 주문입니다.";
    if (line.status != "PAYED" && line.status != "DELIVERING")
        return "발송할 수 없는 주문 상태입니다.";
    return std::nullopt;
}

void markDispatched(soci::session& s, std::int64_t userId, const ShipmentItem& item,
                    const std::string& courier, const std::string& trackingNo) {
    const long long user = userId;
    s << "UPDATE order_lines SET courier = :c, tracking_no = :t, awaiting_tracking = 0,"
         " status = CASE WHEN status = 'PAYED' THEN 'DELIVERING' ELSE status END,"
         " remain_quantity = CASE WHEN status = 'PAYED' THEN 0 ELSE remain_quantity END"
         " WHERE user_id = :u AND platform = :p AND product_order_no = :n",
        soci::use(courier), soci::use(trackingNo), soci::use(user), soci::use(item.platform),
        soci::use(item.productOrderNo);
    rows::changed(kOrders | kSales);
}

} // namespace zorv::server
