#include "market/sandbox_connector.h"

#include "market/couriers.h"
#include "market/demo_pictures.h"
#include "market/demo_receivers.h"
#include "seed/split_mix_random.h"

#include "util/iso_time.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>

namespace zorv::server {

namespace {

using Random = SplitMixRandom;

constexpr std::int64_t kHourMs = 3'600'000;
constexpr std::int64_t kDayMs = 24 * kHourMs;
constexpr std::int64_t kKoreaOffsetMs = 9 * kHourMs;
constexpr int kDesigns = 40;

// Our own generator: the standard distributions differ between library versions, the sandbox must not.

std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
    Random r(a * 0x100000001B3ULL ^ (b + 0x7F4A7C15ULL));
    return r.next();
}

std::uint64_t textHash(const std::string& s) {
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : s)
        h = (h ^ c) * 1099511628211ULL;
    return h;
}

const char* const kFits[] = {"오버핏", "슬림핏", "크롭",   "롱",     "와이드",
                             "루즈핏", "베이직", "빈티지", "데일리", "세미오버"};
const char* const kMaterials[] = {"린넨", "코튼",   "울",       "캐시미어", "데님",   "쉬폰",
                                  "레더", "트위드", "스웨이드", "골지",     "모헤어", "텐셀"};
const char* const kItems[] = {"셔츠",        "블라우스", "가디건",     "슬랙스",   "원피스", "스커트",
                              "자켓",        "코트",     "티셔츠",     "후드티",   "맨투맨", "니트 조끼",
                              "와이드 팬츠", "니트",     "트렌치코트", "패딩 점퍼"};
const char* const kColors[] = {"블랙", "화이트", "아이보리", "베이지", "네이비", "그레이",
                               "카키", "브라운", "소라",     "핑크",   "차콜",   "오트밀"};
const char* const kSurnames[] = {"김", "이", "박", "최", "정", "강", "조", "윤",
                                 "장", "임", "한", "오", "서", "신", "권"};
const char* const kGiven[] = {"민지", "서연", "지우", "하은", "수빈", "지민", "예린", "다은", "유진",
                              "채원", "현우", "도윤", "서준", "하준", "지호", "은비", "소희", "나연"};

struct MarketTraits {
    const char* label;
    int listPercent;  // share of the seller's designs listed here
    int ordersPerDay; // upper bound of the base rate
    double fee;       // commission kept at settlement
    int payoutDelay;  // days from the end of a settled week to the payout
    int priceOffset;  // won, against the base price
};

MarketTraits traitsOf(const std::string& market) {
    if (market == "naver")
        return {"네이버", 75, 4, 0.055, 3, 0};
    if (market == "zigzag")
        return {"지그재그", 60, 3, 0.12, 10, -1000};
    return {"카페24", 50, 2, 0.035, 7, -2000};
}

std::string day(std::int64_t days) {
    return isotime::format(days * kDayMs).substr(0, 10);
}

std::string compactDay(std::int64_t days) {
    std::string d = day(days);
    return d.substr(0, 4) + d.substr(5, 2) + d.substr(8, 2);
}

// The seller's calendar day (days since 1970-01-01 in Korea) of an instant.
std::int64_t koreanDayOf(std::int64_t ms) {
    const std::int64_t shifted = ms + kKoreaOffsetMs;
    return shifted >= 0 ? shifted / kDayMs : (shifted - kDayMs + 1) / kDayMs;
}

bool mentionsFail(const MarketCredentials& c) {
    for (const char* key : {"applicationId", "accessKey", "mallId"}) {
        const auto it = c.find(key);
        if (it != c.end() && it->second.find("fail") != std::string::npos)
            return true;
    }
    return false;
}

std::string field(const MarketCredentials& c, const char* key) {
    const auto it = c.find(key);
    return it == c.end() ? std::string() : it->second;
}

std::size_t characters(const std::string& utf8) {
    return static_cast<std::size_t>(std::count_if(
        utf8.begin(), utf8.end(), [](char ch) { return (static_cast<unsigned char>(ch) & 0xC0) != 0x80; }));
}

struct InquiryTopic {
    const char* title;
    const char* content; // "%s" stands for the product's name
};
const InquiryTopic kInquiryTopics[] = {
    {"사이즈 문의", "평소 55 입는데 %s 어떤 사이즈가 맞을까요?"},
    {"사이즈 문의", "%s 총장과 어깨너비 실측이 궁금해요."},
    {"재입고 문의", "%s 품절된 색상 재입고 예정 있나요?"},
    {"재입고 문의", "%s 언제쯤 다시 들어오나요? 알림 받고 싶어요."},
    {"배송 문의", "%s 주문했는데 언제 출발하나요?"},
    {"배송 문의", "%s 오늘 주문하면 내일 받을 수 있을까요?"},
    {"교환 문의", "%s 사이즈가 작아서 한 치수 큰 걸로 교환하고 싶어요."},
    {"교환 문의", "%s 색상 교환 가능한가요?"},
};
const char* const kReviewTexts[][2] = {
    {"핏이 너무 예뻐요! 재구매 의사 있어요.", "생각보다 얇아요."},
    {"배송 빠르고 포장도 꼼꼼해요.", "색이 사진보다 조금 어두워요."},
    {"소재가 부드럽고 편해요. 데일리로 입기 좋아요.", "사이즈가 조금 작게 나왔어요."},
    {"가격 대비 만족합니다.", "마감이 살짝 아쉬워요."},
    {"사진이랑 똑같아요. 강추합니다!", "보풀이 조금 생겼어요."},
};

std::string withProduct(const char* pattern, const std::string& product) {
    std::string out(pattern);
    const auto at = out.find("%s");
    return at == std::string::npos ? out : out.replace(at, 2, product);
}

} // namespace

SandboxConnector::SandboxConnector(std::string market)
    : market_(std::move(market)) {}

CredentialVerdict SandboxConnector::verify(const MarketCredentials& c) const {
    const std::string label = traitsOf(market_).label;
    if (market_ == "cafe24") {
        if (!field(c, "accessToken").empty())
            return {true, "카페24 연동이 완료되었습니다."};
        return {false, "카페24 인증이 필요합니다."};
    }
    const bool naver = market_ == "naver";
    const std::string id = field(c, naver ? "applicationId" : "accessKey");
    const std::string secret = field(c, naver ? "applicationSecret" : "secretKey");
    const bool linked = id.rfind(naver ? "ncp_" : "zz_", 0) == 0 && characters(secret) >= 8;
    if (linked)
        return {true, label + " 연동이 완료되었습니다."};
    return {false, "인증 정보를 저장했지만 " + label + "에서 확인되지 않았습니다. " +
                       (naver ? "애플리케이션 ID와 시크릿을" : "액세스 키와 시크릿 키를") + " 확인해주세요."};
}

std::optional<std::string> SandboxConnector::authorizationUrl(const std::string& publicUrl,
                                                              const std::string& state,
                                                              const std::string& /*mallId*/) const {
    if (market_ != "cafe24")
        return std::nullopt;
    return publicUrl + "/cafe24/consent?state=" + state;
}

void SandboxConnector::failIfAsked(const SyncContext& context) const {
    if (mentionsFail(context.credentials))
        throw ConnectorError(std::string(traitsOf(market_).label) +
                             " 주문 API가 응답하지 않습니다. 잠시 후 다시 시도해주세요.");
}

SandboxConnector::Book SandboxConnector::generate(const SyncContext& ctx, bool withOrders) const {
    const MarketTraits traits = traitsOf(market_);
    const std::uint64_t userSeed = mix(0x5A0E5EEDULL, static_cast<std::uint64_t>(ctx.userId));
    const std::uint64_t marketSeed = mix(userSeed, textHash(market_));
    const std::int64_t today = koreanDayOf(ctx.nowMs);
    Book book;

    // The seller's own designs are shared by all marketplaces; each lists a share of them.
    for (int i = 0; i < kDesigns; ++i) {
        Random design(mix(userSeed, static_cast<std::uint64_t>(i)));
        const std::string fit = design.pick(kFits), material = design.pick(kMaterials),
                          item = design.pick(kItems);
        const int basePrice = design.between(19, 89) * 1000 - 100;
        const int colours = design.between(1, 3);
        const int firstColour = design.below(static_cast<int>(std::size(kColors)));
        const bool sized = design.chance(65);
        const bool plain = design.chance(15);
        const std::int64_t regDay = today - kHistoryDays - 10 - design.below(200);

        Random listing(mix(marketSeed, static_cast<std::uint64_t>(i)));
        if (!listing.chance(traits.listPercent))
            continue;
        ListingData l;
        char number[32];
        if (market_ == "naver")
            std::snprintf(number, sizeof number, "%lld",
                          9'100'000'000LL + 7919LL * i + static_cast<long long>(userSeed % 1000));
        else if (market_ == "zigzag")
            std::snprintf(number, sizeof number, "%lld",
                          120'000'000LL + 104'729LL * i + static_cast<long long>(userSeed % 997));
        else
            std::snprintf(number, sizeof number, "%d", 100 + 3 * i);
        l.platformNo = number;
        if (market_ == "naver")
            l.name = fit + " " + material + " " + item;
        else if (market_ == "zigzag")
            l.name = "[당일출고] " + fit + " " + material + " " + item;
        else
            l.name = material + " " + fit + " " + item + " (" + std::to_string(colours) + "color)";
        l.imageUrl = demo::pictureUrl(ctx.publicUrl, item, kColors[firstColour]);
        l.price = basePrice + traits.priceOffset;
        l.regDate = isotime::format(regDay * kDayMs - kKoreaOffsetMs + listing.between(10, 18) * kHourMs);
        if (!plain)
            for (int k = 0; k < colours; ++k) {
                const std::string colour = kColors[(firstColour + k) % std::size(kColors)];
                if (sized)
                    for (const char* size : {"S", "M", "L"})
                        l.options.push_back({colour + " / " + size, "색상 / 사이즈", {}});
                else
                    l.options.push_back({colour + " / FREE", "색상 / 사이즈", {}});
            }
        book.listings.push_back(std::move(l));
    }
    if (!withOrders || book.listings.empty())
        return book;

    std::int64_t firstDay = today - kHistoryDays + 1;
    if (ctx.sinceMs) // statuses settle within a month; older orders cannot have changed
        firstDay = std::max(firstDay, koreanDayOf(*ctx.sinceMs) - 30);
    for (std::int64_t d = firstDay; d <= today; ++d) {
        if (ctx.isCancelled())
            throw SyncCancelled();
        Random r(mix(marketSeed, static_cast<std::uint64_t>(d) * 31 + 7));
        const std::int64_t age = today - d;
        const int growth = static_cast<int>((kHistoryDays - age) / 30); // the shop is growing
        const int count = r.between(0, traits.ordersPerDay + growth);
        for (int n = 0; n < count; ++n) {
            const std::int64_t placed =
                d * kDayMs - kKoreaOffsetMs + r.between(8 * 3600, 23 * 3600 + 3599) * 1000LL;
            OrderData order;
            char number[40];
            if (market_ == "naver")
                std::snprintf(number, sizeof number, "%s%08d", compactDay(d).c_str(),
                              13'570'000 + n * 37 + r.below(30));
            else if (market_ == "zigzag")
                std::snprintf(number, sizeof number, "ZZ%s%05d", compactDay(d).substr(2).c_str(), 100 + n);
            else
                std::snprintf(number, sizeof number, "%s-%07d", compactDay(d).c_str(), 10 + n);
            order.orderNo = number;
            order.orderDate = isotime::format(placed);
            order.buyerName = std::string(r.pick(kSurnames)) + r.pick(kGiven);
            order.receiver = demoReceiver(mix(marketSeed, textHash(order.orderNo)), order.buyerName);
            const int lineCount = r.chance(25) ? 2 : 1;
            const double hours = static_cast<double>(ctx.nowMs - placed) / kHourMs;
            std::vector<Line> lines;
            for (int k = 0; k < lineCount; ++k) {
                const ListingData& l = book.listings[r.below(static_cast<int>(book.listings.size()))];
                Line line;
                line.day = d;
                line.data.productOrderNo = order.orderNo + "-" + std::to_string(k + 1);
                line.data.platformNo = l.platformNo;
                line.data.optionConfig =
                    l.options.empty() ? "" : l.options[r.below(static_cast<int>(l.options.size()))].config;
                line.data.quantity = r.chance(85) ? 1 : 2;
                line.data.amount = l.price * static_cast<double>(line.data.quantity);
                const int roll = r.below(100);
                const int packingRoll = r.below(100);
                if (hours < 24) {
                    line.data.status = "PAYED";
                    if (roll < 5)
                        line.claimStatus = "CANCEL_REQUEST";
                } else if (hours < 4 * 24) {
                    line.data.status = packingRoll < 10 ? "PAYED" : "DELIVERING";
                } else if (hours < 12 * 24) {
                    line.data.status = "DELIVERED";
                    if (roll < 4)
                        line.claimStatus = "RETURN_REQUEST";
                    else if (roll < 7)
                        line.claimStatus = "EXCHANGE_REQUEST";
                } else {
                    line.data.status = "PURCHASE_DECIDED";
                    if (roll < 6)
                        line.finalStatus = "CANCELED";
                    else if (roll < 10)
                        line.finalStatus = "RETURNED";
                    else if (roll < 12)
                        line.finalStatus = "EXCHANGED";
                }
                order.lines.push_back(line.data);
                lines.push_back(std::move(line));
            }
            if (placed > ctx.nowMs) // not placed yet: it arrives with a later pull
                continue;
            book.orders.push_back(std::move(order));
            for (Line& line : lines)
                book.lines.push_back(std::move(line));
        }
    }
    return book;
}

std::vector<ListingData> SandboxConnector::fetchCatalogue(const SyncContext& context) {
    return generate(context, false).listings;
}

std::vector<OrderData> SandboxConnector::fetchOrders(const SyncContext& context) {
    failIfAsked(context);
    return generate(context, true).orders;
}

std::vector<ClaimData> SandboxConnector::fetchClaims(const SyncContext& context) {
    std::vector<ClaimData> claims;
    for (const Line& line : generate(context, true).lines)
        if (line.finalStatus || line.claimStatus)
            claims.push_back({line.data.productOrderNo, line.finalStatus, line.claimStatus});
    return claims;
}

std::vector<SettlementData> SandboxConnector::fetchSettlements(const SyncContext& context) {
    const MarketTraits traits = traitsOf(market_);
    SyncContext full = context;
    full.sinceMs.reset(); // a payout sums whole weeks
    const Book book = generate(full, true);
    const std::int64_t today = koreanDayOf(context.nowMs);
    // Weeks run Monday to Sunday; 1970-01-01 was a Thursday.
    auto weekEnd = [](std::int64_t d) { return d + (6 - ((d + 3) % 7 + 7) % 7); };
    std::map<std::int64_t, double> perWeek;
    for (const Line& line : book.lines) {
        const std::string status = line.finalStatus.value_or(line.data.status);
        if (status == "CANCELED" || status == "RETURNED" || status == "PAYED")
            continue;
        perWeek[weekEnd(line.day)] += line.data.amount;
    }
    std::vector<SettlementData> out;
    for (const auto& [end, gross] : perWeek) {
        if (end >= today)
            continue; // the week is not over
        SettlementData s;
        s.amount = static_cast<double>(static_cast<std::int64_t>(gross * (1.0 - traits.fee)));
        s.method = "계좌이체";
        s.account = "국민은행 ***-**-1234";
        const std::int64_t payout = end + traits.payoutDelay;
        s.scheduledDate = day(payout);
        s.status = payout <= today ? "COMPLETED" : "PENDING";
        if (payout <= today)
            s.completedDate = isotime::format(payout * kDayMs - kKoreaOffsetMs + 10 * kHourMs);
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<InquiryData> SandboxConnector::fetchInquiries(const SyncContext& context) {
    const MarketTraits traits = traitsOf(market_);
    const Book book = generate(context, false);
    std::vector<InquiryData> out;
    if (book.listings.empty())
        return out;
    const std::uint64_t seed =
        mix(mix(0x1A9E5EEDULL, static_cast<std::uint64_t>(context.userId)), textHash(market_));
    const std::int64_t today = koreanDayOf(context.nowMs);
    for (std::int64_t d = today - kHistoryDays + 1; d <= today; ++d) {
        if (context.isCancelled())
            throw SyncCancelled();
        Random r(mix(seed, static_cast<std::uint64_t>(d)));
        const int count = r.between(0, std::max(1, traits.ordersPerDay / 2));
        for (int n = 0; n < count; ++n) {
            const std::int64_t arrived =
                d * kDayMs - kKoreaOffsetMs + r.between(7 * 3600, 23 * 3600) * 1000LL;
            const ListingData& l = book.listings[r.below(static_cast<int>(book.listings.size()))];
            const InquiryTopic& topic = kInquiryTopics[r.below(static_cast<int>(std::size(kInquiryTopics)))];
            const std::string customer = std::string(r.pick(kSurnames)) + r.pick(kGiven);
            const std::int64_t answerAfter = r.between(2, 30) * kHourMs;
            if (arrived > context.nowMs)
                continue; // not asked yet
            InquiryData q;
            q.marketId = market_ + "-q-" + std::to_string(d) + "-" + std::to_string(n);
            q.title = topic.title;
            q.content = withProduct(topic.content, l.name);
            q.productName = l.name;
            q.customerName = customer;
            q.answered = context.nowMs >= arrived + answerAfter;
            q.date = isotime::format(arrived);
            out.push_back(std::move(q));
        }
    }
    return out;
}

std::vector<ReviewData> SandboxConnector::fetchReviews(const SyncContext& context) {
    SyncContext full = context;
    full.sinceMs.reset(); // reviews follow deliveries of the whole period
    const Book book = generate(full, true);
    std::map<std::string, const ListingData*> listingOf;
    for (const ListingData& l : book.listings)
        listingOf[l.platformNo] = &l;
    const std::uint64_t seed =
        mix(mix(0x2E71E3EDULL, static_cast<std::uint64_t>(context.userId)), textHash(market_));
    std::vector<ReviewData> out;
    for (const Line& line : book.lines) {
        const std::string status = line.finalStatus.value_or(line.data.status);
        if (status != "DELIVERED" && status != "PURCHASE_DECIDED")
            continue;
        Random r(mix(seed, textHash(line.data.productOrderNo)));
        if (!r.chance(40))
            continue;
        const std::int64_t written =
            (line.day + r.between(4, 10)) * kDayMs - kKoreaOffsetMs + r.between(9 * 3600, 23 * 3600) * 1000LL;
        const int roll = r.below(100);
        const double rating = roll < 55   ? 5.0
                              : roll < 80 ? 4.5
                              : roll < 90 ? 4.0
                              : roll < 95 ? 3.5
                              : roll < 98 ? 3.0
                                          : 2.0;
        const auto& texts = kReviewTexts[r.below(static_cast<int>(std::size(kReviewTexts)))];
        const bool answers = r.chance(70);
        const std::int64_t answerAfter = r.between(3, 48) * kHourMs;
        if (written > context.nowMs)
            continue;
        const auto listing = listingOf.find(line.data.platformNo);
        ReviewData review;
        review.marketId = market_ + "-r-" + line.data.productOrderNo;
        review.reviewerName = std::string(r.pick(kSurnames)) + "**"; // marketplaces mask reviewers
        review.content = rating >= 4.5 ? texts[0] : std::string(texts[0]) + " 다만 " + texts[1];
        review.rating = rating;
        review.productName = listing == listingOf.end() ? std::string() : listing->second->name;
        review.answered = answers && context.nowMs >= written + answerAfter;
        review.date = isotime::format(written);
        out.push_back(std::move(review));
    }
    return out;
}

std::vector<DispatchResult> SandboxConnector::dispatch(const SyncContext&,
                                                       const std::vector<Shipment>& shipments) {
    std::vector<DispatchResult> out;
    for (const Shipment& s : shipments) {
        const Courier* courier = courierNamed(s.courier);
        std::string problem = "유효하지 않은 택배사입니다.";
        const bool ok = courier && trackingNumber(*courier, s.trackingNo, &problem);
        out.push_back({s.productOrderNo, ok, ok ? std::string() : problem});
    }
    return out;
}

} // namespace zorv::server
