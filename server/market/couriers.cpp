#include "market/couriers.h"

namespace zorv::server {

namespace {

// Lengths as the carriers print them today. 우체국 (13), 롯데 (12) and 로젠 (11) are fixed; CJ's older
// numbers had 10 digits and its current ones 12; 한진 has printed 10 to 14. 경동 publishes no rule, so any
// length a carrier uses is let through and the marketplace's own check decides. Read from the carriers'
// tracking pages; none of them publishes the rule.
const Courier kCouriers[] = {
    {"CJ대한통운", "CJGLS", 10, 12}, {"롯데택배", "HYUNDAI", 12, 12}, {"한진택배", "HANJIN", 10, 14},
    {"우체국택배", "EPOST", 13, 13}, {"로젠택배", "KGB", 11, 11},     {"경동택배", "KDEXP", 9, 16},
};

} // namespace

const Courier* courierNamed(std::string_view name) {
    for (const Courier& c : kCouriers)
        if (name == c.name)
            return &c;
    return nullptr;
}

std::optional<std::string> trackingNumber(const Courier& courier, std::string_view written,
                                          std::string* problem) {
    auto refuse = [&](std::string why) -> std::optional<std::string> {
        if (problem)
            *problem = std::move(why);
        return std::nullopt;
    };
    std::string digits;
    for (const char c : written) {
        if (c == '-' || c == ' ')
            continue;
        if (c < '0' || c > '9')
            return refuse("송장번호는 숫자만 입력해 주세요.");
        digits += c;
    }
    if (digits.empty())
        return refuse("송장번호를 입력해 주세요.");
    const int n = static_cast<int>(digits.size());
    if (n < courier.minDigits || n > courier.maxDigits) {
        const std::string length =
            courier.minDigits == courier.maxDigits
                ? std::to_string(courier.minDigits) + "자리"
                : std::to_string(courier.minDigits) + "~" + std::to_string(courier.maxDigits) + "자리";
        return refuse(std::string(courier.name) + " 송장번호는 " + length + " 숫자입니다.");
    }
    return digits;
}

} // namespace zorv::server
