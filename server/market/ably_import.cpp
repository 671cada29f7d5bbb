#include "market/ably_import.h"

#include "store/shipping.h"
#include "util/iso_time.h"

#include <cstdio>
#include <cstdlib>
#include <map>

namespace zorv::server::ably {

namespace {

const char* const kSingleOption = "단일 상품";

std::string withoutSpaces(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            out += c;
    return out;
}

} // namespace

LineState lineState(const std::string& text) {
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
            LineState state{rule.status, std::nullopt};
            if (rule.claim)
                state.claim = rule.claim;
            return state;
        }
    return {text.empty() ? "PAYED" : text, std::nullopt};
}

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

Line lineOf(const Row& row) {
    Line l;
    l.productOrderNo = row.productOrderNo;
    l.orderNo = row.orderNo;
    l.paidAt = isotime::format(row.paidAt);
    l.listingNo = std::to_string(row.productNo);
    l.productName = row.productName;
    l.price = row.price;
    l.option = row.option == kSingleOption ? std::string() : row.option;
    l.quantity = row.quantity;
    l.paid = row.paid;
    l.buyer = row.receiver.name.empty() ? row.orderer : row.receiver.name;
    // Kept with the order for the packing export.
    l.receiver = row.receiver;
    l.state = lineState(row.state);
    return l;
}

Update update(const Line& line, const std::optional<std::string>& storedStatus) {
    if (line.state.status == "PAYED" && storedStatus && isShippedOrLater(*storedStatus))
        return {{*storedStatus, line.state.claim}, 0};
    return {line.state, line.quantity};
}

std::vector<std::size_t> firstRows(const std::vector<Line>& lines) {
    std::map<std::string, std::size_t> first;
    std::vector<std::size_t> out;
    out.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        out.push_back(first.emplace(lines[i].orderNo, i).first->second);
    return out;
}

} // namespace zorv::server::ably
