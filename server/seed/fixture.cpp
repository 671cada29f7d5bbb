#include "seed/fixture.h"
#include "seed/split_mix_random.h"

#include "market/demo_pictures.h"
#include "market/demo_receivers.h"

#include "store/calendar_repository.h"
#include "store/catalog_repository.h"
#include "store/feedback_repository.h"
#include "store/order_repository.h"
#include "store/rows.h"
#include "store/stock_history.h"
#include "util/iso_time.h"

#include <soci/soci.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <vector>

namespace zorv::server {

namespace {

using Random = SplitMixRandom;

constexpr std::int64_t kDayMs = 86'400'000;
constexpr int kHistoryDays = 180;
const std::array<const char*, 4> kMarkets = {"naver", "zigzag", "cafe24", "ably"};

// A small generator of our own: the standard distributions differ between library versions, and the
// fixture must not.

const char* const kFits[] = {"오버핏", "슬림핏", "크롭",   "롱",     "와이드",
                             "루즈핏", "베이직", "빈티지", "데일리", "스탠다드"};
const char* const kMaterials[] = {"린넨", "코튼",   "울",       "캐시미어", "데님", "쉬폰",
                                  "레더", "트위드", "스웨이드", "골지",     "니트", "세미"};
const char* const kItems[] = {"셔츠", "블라우스", "가디건",     "슬랙스", "원피스", "스커트",
                              "자켓", "코트",     "티셔츠",     "후드티", "맨투맨", "조끼",
                              "팬츠", "니트",     "트렌치코트", "점퍼"};
const char* const kColors[] = {"블랙", "화이트", "아이보리", "베이지", "네이비", "그레이",
                               "카키", "브라운", "소라",     "핑크",   "차콜",   "오트밀"};
const char* const kSizes[] = {"S", "M", "L", "XL", "FREE"};
const char* const kSurnames[] = {"김", "이", "박", "최", "정", "강", "조", "윤",
                                 "장", "임", "한", "오", "서", "신", "권"};
const char* const kGiven[] = {"민지", "서연", "지우", "하은", "수빈", "지민", "예린", "다은", "유진",
                              "채원", "현우", "도윤", "서준", "하준", "지호", "은비", "소희", "나연"};
const char* const kEventTitles[] = {"신상 촬영", "도매시장 방문", "라이브 방송",    "재고 정리",
                                    "세일 시작", "인스타 업로드", "택배 마감 연장", "룩북 미팅"};
const char* const kEventColors[] = {"blue", "green", "red", "orange", "purple", "navy"};

struct Catalogued {
    std::int64_t product;
    double price;
    std::vector<std::int64_t> options;
    std::map<std::string, double> listingPrice;
    std::int64_t regDay = 0; // Korean day it went on sale
    bool fades = false;      // an older article whose sales ebb away
    // Per option: days [from, to) it was sold out and could not be ordered (from == to: never).
    std::vector<std::pair<std::int64_t, std::int64_t>> soldOut{};
};

// 0 Sunday … 6 Saturday, for a Korean day number (1970-01-01 was a Thursday).
int weekday(std::int64_t day) {
    return static_cast<int>((day % 7 + 7 + 4) % 7);
}

// How likely, in percent, an order falls on this weekday: shoppers buy most on Sunday evening and
// Monday, least on Friday and Saturday.
int weekdayWeight(int wd) {
    static constexpr int kWeights[] = {95, 100, 75, 70, 65, 55, 55};
    return kWeights[wd];
}

// How likely, in percent, a product is bought `sinceReg` days after it went on sale: new articles
// take a month to rise, fading ones lose their buyers over half a year.
int lifeWeight(const Catalogued& c, std::int64_t sinceReg) {
    if (sinceReg < 0)
        return 0;
    const int rising = static_cast<int>(std::min<std::int64_t>(100, 25 + sinceReg * 75 / 30));
    if (!c.fades)
        return rising;
    return std::max(8, rising - static_cast<int>(sinceReg * 100 / 180));
}

std::string day(std::int64_t days) {
    return isotime::format(days * kDayMs).substr(0, 10);
}

double roundTo100(double won) {
    return static_cast<double>(static_cast<std::int64_t>(won / 100) * 100);
}

// The instant of a Korean day's hour and minute.
std::int64_t koreanMs(std::int64_t day, int hour, int minute) {
    return day * kDayMs - 9 * 3'600'000LL + hour * 3'600'000LL + minute * 60'000LL;
}

// One option's inventory over its life, as the seller's history shows it: restocks ("입고") whenever
// little is left, deliveries ("배송완료") in between that never empty it, except the sold-out stretch,
// emptied the evening before it starts and restocked on its last day's morning after, so the
// inventory is 0 exactly on the days nothing could be ordered. It ends at `onHand`, today.
struct InventoryLife {
    StockHistory& history;
    Random& rnd;
    const std::string& actor;
    std::int64_t todayDays, nowMs;
    std::int64_t level = 0, lastMs = 0, rows = 0;

    void change(std::int64_t option, std::int64_t at, std::int64_t next, StockReason reason) {
        if (next == level)
            return;
        history.record(StockRepository::kindName(StockRepository::Kind::Inventory), option, level, next,
                       reasonText(reason), actor, at);
        level = next;
        lastMs = at;
        ++rows;
    }
    void restock(std::int64_t option, std::int64_t day) {
        change(option, koreanMs(day, 10 + rnd.below(3), rnd.below(60)), level + rnd.between(10, 30),
               StockReason::Arrival);
    }

    void write(std::int64_t option, std::int64_t regDay, std::pair<std::int64_t, std::int64_t> soldOut,
               std::int64_t onHand) {
        level = 0;
        lastMs = 0;
        const auto [from, to] = soldOut;
        // A stretch over before the article went on sale says nothing; one it went on sale in delays its
        // first stock.
        bool stretch = from != to && to > regDay;
        std::int64_t day = regDay;
        if (stretch && from <= regDay) {
            day = to;
            stretch = false;
        }
        if (day > todayDays)
            return;
        restock(option, day);
        for (;;) {
            const std::int64_t next = day + rnd.between(4, 12);
            if (stretch && from <= next) {
                change(option, koreanMs(from - 1, 18, rnd.below(60)), 0, StockReason::Delivery);
                stretch = false;
                if (to > todayDays)
                    return; // sold out still: nothing on hand today
                day = to;
                restock(option, day);
                continue;
            }
            if (next >= todayDays)
                break;
            if (level <= 3)
                restock(option, next);
            else
                change(option, koreanMs(next, 17, rnd.below(60)), level - rnd.between(1, int(level) - 1),
                       StockReason::Delivery);
            day = next;
        }
        const std::int64_t closing =
            std::max(lastMs + 60'000, std::min(koreanMs(todayDays, 19, rnd.below(60)), nowMs));
        change(option, closing, onHand, onHand > level ? StockReason::Arrival : StockReason::Delivery);
    }
};

} // namespace

FixtureProfile FixtureProfile::small() {
    return {40, 600, 60, 8, 40, 60};
}

FixtureProfile FixtureProfile::large() {
    return {2000, 20000, 3000, 60, 3000, 5000};
}

FixtureCounts writeFixture(soci::session& s, std::int64_t userId, const FixtureProfile& profile,
                           std::uint64_t seed, std::int64_t todayDays, const std::string& publicUrl) {
    Random rnd(seed * 0x9E3779B97F4A7C15ULL + 0x2545F4914F6CDD1DULL);
    FixtureCounts counts;
    CatalogRepository catalog(s, userId);
    OrderRepository orders(s, userId);
    StockRepository stock(s, userId);

    std::vector<Catalogued> products;
    std::vector<std::string> names;
    std::map<std::string, std::vector<std::size_t>> byMarket;
    for (int i = 0; i < profile.products; ++i) {
        const char* fit = rnd.pick(kFits);
        const char* material = rnd.pick(kMaterials);
        const char* item = rnd.pick(kItems);
        const std::string name = std::string(fit) + " " + material + " " + item;
        const double price = roundTo100(rnd.between(80, 600) * 100.0);
        const std::int64_t regMs =
            (todayDays - kHistoryDays - 30 + i * (kHistoryDays + 30) / profile.products) * kDayMs +
            rnd.between(0, 86'399) * 1000LL;
        // Drawn by the service; the colour follows the product's place, not the generator, so the
        // rest of the fixture stays what it was.
        const std::string image =
            demo::pictureUrl(publicUrl, item, kColors[static_cast<std::size_t>(i) * 7 % std::size(kColors)]);
        Catalogued c{catalog.createProduct(name, image, price, isotime::format(regMs)), price, {}, {}};
        c.regDay = (regMs + 9 * 3'600'000LL) / kDayMs;

        std::vector<const char*> markets;
        for (const char* m : kMarkets)
            if (rnd.chance(std::string(m) == "naver" ? 70 : 45))
                markets.push_back(m);
        if (markets.empty())
            markets.push_back(rnd.pick(kMarkets));
        std::int64_t firstListing = 0;
        for (const char* m : markets) {
            const double sale = roundTo100(price * (1.6 + rnd.below(90) / 100.0));
            const std::string number = std::string(m) == "ably"
                                           ? std::to_string(100000 + c.product)
                                           : std::to_string(8'000'000'000LL + c.product * 7);
            const std::string prefix =
                std::string(m) == "naver" ? "" : std::string("[") + rnd.pick(kFits) + "] ";
            const auto listing = catalog.createListing(c.product, m, number, prefix + name, image, sale);
            if (!firstListing)
                firstListing = listing;
            c.listingPrice[m] = sale;
            byMarket[m].push_back(products.size());
        }
        if (rnd.chance(75)) {
            const int colours = rnd.between(1, 3);
            const bool sized = rnd.chance(70);
            const int sizes = sized ? rnd.between(2, 3) : 1;
            const int firstColour = rnd.below(static_cast<int>(std::size(kColors)));
            for (int k = 0; k < colours; ++k)
                for (int z = 0; z < sizes; ++z) {
                    const std::string colour = kColors[(firstColour + k) % std::size(kColors)];
                    const std::string config = sized ? colour + "/" + kSizes[z] : colour + "/FREE";
                    c.options.push_back(catalog.createOption(c.product, firstListing, config, "색상/사이즈"));
                }
        } else {
            c.options.push_back(catalog.createOption(c.product, firstListing, "", "", c.product));
        }
        counts.options += static_cast<std::int64_t>(c.options.size());
        products.push_back(std::move(c));
        names.push_back(name);
    }
    counts.products = profile.products;

    // Drawn from a generator of their own, so the catalogue above stays what it was.
    Random life(seed * 0xA24BAED4963EE407ULL + 0x9FB21C651E98DF25ULL);
    for (std::size_t i = 0; i < products.size(); ++i) {
        Catalogued& c = products[i];
        c.fades = c.regDay < todayDays - 120 && life.chance(45);
        for (std::size_t o = 0; o < c.options.size(); ++o) {
            if (!life.chance(20)) {
                c.soldOut.emplace_back(0, 0);
                continue;
            }
            const std::int64_t from = todayDays - life.between(3, kHistoryDays - 10);
            c.soldOut.emplace_back(from, from + life.between(4, 14));
        }
    }

    const std::int64_t nowMs = isotime::nowMillis();
    std::map<std::string, int> sequence;
    for (int i = 0; i < profile.orders; ++i) {
        const char* market = rnd.pick(kMarkets);
        const auto& candidates = byMarket[market];
        if (candidates.empty())
            continue;
        // More orders in recent weeks: the shop is growing; and a weekly rhythm.
        int age = std::min(rnd.below(kHistoryDays), rnd.below(kHistoryDays));
        for (int tries = 0; tries < 8 && !rnd.chance(weekdayWeight(weekday(todayDays - age))); ++tries)
            age = std::min(rnd.below(kHistoryDays), rnd.below(kHistoryDays));
        // Sunday's buyers come in the evening.
        const bool sundayEvening = weekday(todayDays - age) == 0 && rnd.chance(60);
        std::int64_t orderMs = (todayDays - age) * kDayMs - 9 * 3'600'000LL +
                               rnd.between(sundayEvening ? 19 * 3600 : 8 * 3600, 23 * 3600) * 1000LL;
        // Today's orders stop at the present moment.
        if (orderMs > nowMs)
            orderMs = nowMs - (orderMs - nowMs) % (6 * 3'600'000LL);
        const std::string orderDay = day(todayDays - age);
        const int seq = ++sequence[market];
        char orderNo[40];
        std::snprintf(
            orderNo, sizeof orderNo, "%s%s%06d", std::string(market).substr(0, 1).c_str(),
            orderDay.substr(0, 4).append(orderDay.substr(5, 2)).append(orderDay.substr(8, 2)).c_str(), seq);
        const std::string buyer = std::string(rnd.pick(kSurnames)) + rnd.pick(kGiven);
        const ReceiverData receiver =
            demoReceiver(seed * 0x100000001B3ULL + static_cast<std::uint64_t>(i), buyer);
        const auto orderId = orders.upsertOrder(market, orderNo, isotime::format(orderMs), buyer, &receiver);
        ++counts.orders;

        const int lines = rnd.between(1, 4);
        for (int l = 0; l < lines; ++l) {
            // An article is bought as its life allows, and a sold-out option not at all: when no draw
            // was taken, the last one that was on sale and in stock that day stands in.
            const std::int64_t orderDayNo = todayDays - age;
            const Catalogued* picked = nullptr;
            std::size_t option = 0;
            const Catalogued* available = nullptr;
            std::size_t availableOption = 0;
            bool taken = false;
            for (int tries = 0; tries < 30 && !taken; ++tries) {
                const Catalogued& c = products[candidates[rnd.below(static_cast<int>(candidates.size()))]];
                const std::size_t o = static_cast<std::size_t>(rnd.below(static_cast<int>(c.options.size())));
                const auto [outFrom, outTo] = c.soldOut[o];
                const bool onSale = orderDayNo >= c.regDay && !(orderDayNo >= outFrom && orderDayNo < outTo);
                picked = &c;
                option = o;
                if (onSale) {
                    available = &c;
                    availableOption = o;
                }
                taken = rnd.chance(lifeWeight(c, orderDayNo - c.regDay)) && onSale;
            }
            if (!taken && available) {
                picked = available;
                option = availableOption;
            }
            const Catalogued& c = *picked;
            OrderLineRecord line;
            line.productOrderNo = std::string(orderNo) + "-" + std::to_string(l + 1);
            line.optionId = c.options[option];
            line.quantity = rnd.chance(80) ? 1 : rnd.between(2, 3);
            line.amount = c.listingPrice.at(market) * static_cast<double>(line.quantity);
            const int roll = rnd.below(100);
            if (age <= 1) {
                line.status = "PAYED";
                if (roll < 6)
                    line.claimStatus = "CANCEL_REQUEST";
            } else if (age <= 4) {
                line.status = roll < 10 ? "PAYED" : "DELIVERING";
            } else if (age <= 12) {
                line.status = "DELIVERED";
                if (roll < 5)
                    line.claimStatus = "RETURN_REQUEST";
                else if (roll < 8)
                    line.claimStatus = "EXCHANGE_REQUEST";
            } else {
                line.status = roll < 84   ? "PURCHASE_DECIDED"
                              : roll < 91 ? "CANCELED"
                              : roll < 96 ? "RETURNED"
                              : roll < 98 ? "CANCELED_BY_NOPAYMENT"
                                          : "EXCHANGED";
            }
            // A requested return or exchange still has its units to process.
            line.remainQuantity = line.status == "PAYED" || line.claimStatus ? line.quantity : 0;
            orders.upsertLine(orderId, market, line);
            ++counts.lines;
        }
    }

    // The stock, and its history drawn from a generator of its own so the rest stays what it was.
    std::string actor;
    {
        const long long id = userId;
        s << "SELECT login FROM users WHERE id = :id", soci::use(id), soci::into(actor);
    }
    Random stockLife(seed * 0xBF58476D1CE4E5B9ULL + 0x94D049BB133111EBULL);
    StockHistory history(s, userId);
    InventoryLife inventory{history, stockLife, actor, todayDays, nowMs};
    for (const Catalogued& c : products)
        for (std::size_t o = 0; o < c.options.size(); ++o) {
            const std::int64_t option = c.options[o];
            std::int64_t onHand = 0, onOrder = 0;
            if (rnd.chance(25))
                onHand = rnd.between(1, 20);
            if (rnd.chance(10))
                onOrder = rnd.between(1, 10);
            // An option sold out until after today has nothing on hand.
            if (c.soldOut[o].second > todayDays)
                onHand = 0;
            inventory.write(option, c.regDay, c.soldOut[o], onHand);
            if (onHand)
                stock.setAsRecorded(StockRepository::Kind::Inventory, option, onHand);
            if (onOrder) {
                const std::int64_t ordered = todayDays - stockLife.between(1, 6);
                history.record(StockRepository::kindName(StockRepository::Kind::Backorder), option, 0,
                               onOrder, reasonText(StockReason::Wholesale), actor,
                               koreanMs(ordered, 15, stockLife.below(60)));
                ++counts.historyRows;
                stock.setAsRecorded(StockRepository::Kind::Backorder, option, onOrder);
            }
        }
    counts.historyRows += inventory.rows;

    for (int i = 0; i < profile.settlements; ++i) {
        const char* market = kMarkets[i % 3 == 2 ? 3 : i % 3]; // naver, zigzag, ably
        const std::int64_t scheduled =
            todayDays - kHistoryDays + 14 +
            static_cast<std::int64_t>(i) * (kHistoryDays - 7) / profile.settlements;
        SettlementRecord st;
        st.platform = market;
        st.amount = rnd.chance(6) ? -roundTo100(rnd.between(10, 300) * 100.0)
                                  : roundTo100(rnd.between(50, 3000) * 1000.0);
        st.method = "계좌이체";
        st.account = "국민은행 123-45-6789";
        st.scheduledDate = day(scheduled);
        const bool paid = scheduled <= todayDays;
        st.status = paid ? "COMPLETED" : "PENDING";
        if (paid)
            st.completedDate = isotime::format(scheduled * kDayMs + 3 * 3'600'000LL);
        orders.addSettlement(st);
        ++counts.settlements;
    }

    CalendarRepository calendar(s, userId);
    for (int i = 0; i < profile.events; ++i) {
        const std::int64_t start = todayDays - 20 + rnd.below(50);
        const int span = rnd.chance(70) ? 0 : rnd.between(1, 3);
        // Days begin at midnight in Korea, 15:00 UTC the day before.
        calendar.insert({0, rnd.pick(kEventTitles), rnd.chance(50) ? "" : "메모: 담당자 확인",
                         isotime::format(start * kDayMs - 9 * 3'600'000LL),
                         isotime::format((start + span) * kDayMs - 9 * 3'600'000LL), rnd.pick(kEventColors)});
    }
    TodoRepository todos(s, userId);
    const std::string stamp = isotime::format(todayDays * kDayMs);
    todos.put({"PRODUCT", "봄 신상 5종 상세페이지 업데이트", stamp});
    todos.put({"INSTA_REEL", "린넨 셔츠 코디 릴스 3편", stamp});
    todos.put({"INSTA_CONTENT", "고객 후기 리그램", stamp});
    todos.put({"BLOG", "여름 슬랙스 사이즈 가이드", stamp});
    todos.put({"FILM", "화이트 배경 누끼 촬영", stamp});

    // Inquiries and reviews of the connected marketplaces over the last 90 days; the newest still wait.
    Random talk(seed * 0xD1B54A32D192ED03ULL + 0x8BB84B93962EACC9ULL);
    const char* const asked[][2] = {{"사이즈 문의", "평소 55 입는데 어떤 사이즈가 맞을까요?"},
                                    {"재입고 문의", "품절된 색상 재입고 예정 있나요?"},
                                    {"배송 문의", "오늘 주문하면 언제 받을 수 있나요?"},
                                    {"교환 문의", "한 치수 큰 걸로 교환하고 싶어요."}};
    const char* const said[] = {"핏이 너무 예뻐요!", "배송 빠르고 포장도 꼼꼼해요.",
                                "소재가 부드럽고 편해요.", "가격 대비 만족합니다.",
                                "색이 사진보다 조금 어두워요."};
    const char* const connected[] = {"naver", "zigzag", "cafe24"};
    std::map<std::string, std::pair<std::vector<InquiryData>, std::vector<ReviewData>>> feedback;
    const std::int64_t windowMs = 90 * kDayMs;
    for (int i = 0; i < profile.inquiries && !names.empty(); ++i) {
        InquiryData q;
        const auto& topic = asked[talk.below(static_cast<int>(std::size(asked)))];
        // Closer together towards the present, so the last day holds a few; the newest wait for an answer,
        // and now and then an older one was missed.
        const double back = double(profile.inquiries - i) / std::max(1, profile.inquiries);
        const std::int64_t at = nowMs - static_cast<std::int64_t>(double(windowMs) * back * back);
        q.marketId = "seed-q-" + std::to_string(i);
        q.title = topic[0];
        q.content = topic[1];
        q.productName = names[talk.below(static_cast<int>(names.size()))];
        q.customerName = std::string(talk.pick(kSurnames)) + talk.pick(kGiven);
        q.answered = nowMs - at > talk.between(2, 30) * 3'600'000LL && !talk.chance(4);
        q.date = isotime::format(at);
        feedback[talk.pick(connected)].first.push_back(std::move(q));
    }
    for (int i = 0; i < profile.reviews && !names.empty(); ++i) {
        ReviewData r;
        const std::int64_t at = nowMs - windowMs + windowMs * i / std::max(1, profile.reviews);
        const int roll = talk.below(100);
        r.marketId = "seed-r-" + std::to_string(i);
        r.reviewerName = std::string(talk.pick(kSurnames)) + "**";
        r.content = talk.pick(said);
        r.rating = roll < 55 ? 5.0 : roll < 80 ? 4.5 : roll < 92 ? 4.0 : roll < 97 ? 3.5 : 3.0;
        r.productName = names[talk.below(static_cast<int>(names.size()))];
        r.answered = talk.chance(70) && nowMs - at > talk.between(3, 48) * 3'600'000LL;
        r.date = isotime::format(at);
        feedback[talk.pick(connected)].second.push_back(std::move(r));
    }
    FeedbackRepository feedbackRepo(s, userId);
    for (const auto& [market, lists] : feedback)
        feedbackRepo.apply(market, lists.first, lists.second);
    return counts;
}

} // namespace zorv::server
