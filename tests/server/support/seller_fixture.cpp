#include "support/seller_fixture.h"

#include <service.h>
#include <store/calendar_repository.h>
#include <store/catalog_repository.h>
#include <store/database.h>
#include <store/order_repository.h>

#include <gtest/gtest.h>

namespace zorv::test {

using namespace zorv::server;

SellerFixture SellerFixture::create(TestService& svc, const std::string& login) {
    const std::int64_t user = svc.userId(login);
    SellerFixture f;
    svc.service().database().writeFor(user, [&](soci::session& s) {
        CatalogRepository c(s, user);
        f.twoMarkets = c.createProduct("린넨 오버핏 셔츠", "https://img.example/shirt.jpg", 39000,
                                       "2026-02-01T01:00:00.000Z");
        const auto naver = c.createListing(f.twoMarkets, "naver", "N-1001", "[네이버] 린넨 셔츠",
                                           "https://img.example/n.jpg", 41000);
        c.createListing(f.twoMarkets, "zigzag", "Z-2001", "[지그재그] 린넨 셔츠", "https://img.example/z.jpg",
                        40000);
        f.optionBlackS = c.createOption(f.twoMarkets, naver, "블랙/S", "색상/사이즈");
        f.optionBlackM = c.createOption(f.twoMarkets, naver, "블랙/M", "색상/사이즈");

        f.single = c.createProduct("골지 양말 세트", "https://img.example/socks.jpg", 9000,
                                   "2026-02-02T01:00:00.000Z");
        const auto cafe =
            c.createListing(f.single, "cafe24", "C-3001", "골지 양말", "https://img.example/c.jpg", 9900);
        c.createOption(f.single, cafe, "", "", f.single);

        f.ablyOnly = c.createProduct("와이드 슬랙스", "https://img.example/slacks.jpg", 45000,
                                     "2026-02-03T01:00:00.000Z");
        const auto ably = c.createListing(f.ablyOnly, "ably", "4001", "와이드 슬랙스", "", 45000);
        f.optionIvory = c.createOption(f.ablyOnly, ably, "아이보리/FREE", "색상");

        OrderRepository o(s, user);
        const auto order = o.upsertOrder("naver", "2026030100001", "2026-03-01T02:00:00.000Z", "김하늘");
        OrderLineRecord line;
        line.productOrderNo = "2026030100001-1";
        line.status = "PAYED";
        line.optionId = f.optionBlackS;
        line.quantity = 2;
        line.remainQuantity = 2;
        line.amount = 82000;
        o.upsertLine(order, "naver", line);
        line.productOrderNo = "2026030100001-2";
        line.status = "CANCELED";
        line.optionId = f.single;
        line.quantity = 1;
        line.remainQuantity = 0;
        line.amount = 9900;
        o.upsertLine(order, "naver", line);
        o.addSettlement({0, "naver", 120000, "COMPLETED", "BANK", "국민 000-00", "2026-03-05",
                         "2026-03-05T09:00:00.000Z"});
        o.addSettlement({0, "zigzag", -3000, "PENDING", "BANK", std::nullopt, "2026-03-10", std::nullopt});
        f.settlementCount = 2;

        StockRepository st(s, user);
        const StockCause byHand{StockReason::Manual, login};
        st.set(StockRepository::Kind::Inventory, f.optionBlackS, 3, byHand);
        st.set(StockRepository::Kind::Backorder, f.optionBlackM, 5, byHand);

        f.eventId = CalendarRepository(s, user).insert(
            {0, "촬영", "봄 신상", "2026-03-01T00:00:00.000Z", "2026-03-02T00:00:00.000Z", "red"});
        TodoRepository(s, user).put({"BLOG", "블로그 글감", "2026-03-01T00:00:00.000Z"});
    });
    return f;
}

nlohmann::json snapshot(TestService& svc, const std::string& token) {
    nlohmann::json out = nlohmann::json::object();
    for (const char* path : {"/service/calendar", "/service/todo", "/service/product", "/service/order",
                             "/service/stock", "/service/sale", "/service/finance"}) {
        const HttpResult r = svc.get(path, token);
        EXPECT_EQ(r.status, 200) << path << ": " << r.raw;
        out[path] = r.body;
    }
    if (out["/service/product"].contains("data"))
        for (const auto& p : out["/service/product"]["data"]) {
            const std::string path =
                "/service/product/" + std::to_string(p["id"].get<std::int64_t>()) + "/stat";
            out[path] = svc.get(path, token).body;
        }
    // Memo stamps are the only values the service makes up; they change only on a write.
    return out;
}

nlohmann::json ablyRecord(const std::string& lineNo, const std::string& orderNo, std::int64_t productNo,
                          const std::string& option, const std::string& status, std::int64_t quantity,
                          const std::string& paidAt) {
    return {{"결제일", paidAt},           {"상품주문번호", lineNo},  {"주문번호", orderNo},
            {"상품번호", productNo},      {"상품명", "크롭 가디건"}, {"판매가", 32000},
            {"판매자 상품코드", 0},       {"옵션 정보", option},     {"수량", quantity},
            {"결제액", 32000 * quantity}, {"쿠폰지원금", 0},         {"적립금지원금", 0},
            {"주문자명", "박주문"},       {"수취인명", "이수령"},    {"수취인 연락처", "010-0000-0000"},
            {"우편번호", "04524"},        {"배송지 주소", "서울"},   {"배송 메모", ""},
            {"주문상태", status}};
}

} // namespace zorv::test
