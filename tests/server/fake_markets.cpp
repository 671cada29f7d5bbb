// The Naver and Cafe24 fakes as a program, for trying the client against a service in live mode without
// a marketplace: prints where each listens and the settings to give the service, then serves until
// stopped. Usage: zorv-fake-markets PUBLIC_URL   (the service's public address, for Cafe24's redirect)
#include "support/cafe24_fake.h"
#include "support/fake_naver.h"

#include <util/iso_time.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>

namespace {
volatile std::sig_atomic_t stop = 0;

std::string mallTime(std::int64_t ms) {
    // The mall's own time: KST with its offset.
    return zorv::server::isotime::format(ms + 9 * 3'600'000LL).substr(0, 19) + "+09:00";
}
int run(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PUBLIC_URL\n", argv[0]);
        return 2;
    }
    using nlohmann::json;
    const std::string publicUrl = argv[1];
    const std::int64_t now = zorv::server::isotime::nowMillis();
    constexpr std::int64_t hour = 3'600'000, day = 24 * hour;
    const auto kst = [](std::int64_t ms) { return zorv::server::isotime::koreanDay(ms); };

    zorv::test::FakeNaver naver;
    naver.addApplication("zorvdemoapp0001", "$2a$10$abcdefghijklmnopqrstuv");
    naver.addProduct({"5772780227",
                      "5794310811",
                      "린넨 오버핏 셔츠",
                      "SALE",
                      29000,
                      {{"18274716221", "블랙", "M"}, {"18274716222", "블랙", "L"}}});
    naver.addProduct({"5772780300", "5794310900", "울 니트 베스트", "SUSPENSION", 39000, {}});
    naver.addChange({"2026121000000001", "2026121000000000", now - 30 * hour, "PAYED", "", "", "5794310811",
                     "18274716221", "색상: 블랙 / 사이즈: M"});
    naver.addChange(
        {"2026121000000002", "2026121000000000", now - 30 * hour, "PAYED", "", "", "5794310900", "", ""});
    naver.addChange({"2026121000000003", "2026121000000010", now - 20 * hour, "DELIVERED", "RETURN",
                     "RETURN_REQUEST", "5794310811", "18274716222", "색상: 블랙 / 사이즈: L"});
    naver.addPayout({kst(now - 5 * day), 30420, kst(now - 5 * day)});
    naver.addPayout({kst(now + 3 * day), 12000, ""});
    naver.addInquiry({"301857", "언제 출발하나요?", now - 2 * day, false});
    naver.addQna({"652221", "키 170에 M 사이즈 맞을까요?", now - day, true});

    zorv::test::Cafe24Fake::Options options;
    options.redirectUri = publicUrl + "/cafe24/callback";
    zorv::test::Cafe24Fake cafe24(options);
    json shirt = {{"shop_no", 1},        {"product_no", 24}, {"product_name", "린넨 셔츠"},
                  {"price", "39000.00"}, {"display", "T"},   {"selling", "T"},
                  {"has_option", "T"},   {"list_image", ""}, {"created_date", mallTime(now - 60 * day)}};
    shirt["variants"] = json::array(
        {{{"variant_code", "P000000X000A"},
          {"options", {{{"name", "색상"}, {"value", "블랙"}}, {{"name", "사이즈"}, {"value", "M"}}}}}});
    cafe24.addProduct(shirt);
    for (int i = 0; i < 3; ++i) {
        const std::string id = "20261217-000000" + std::to_string(i + 1);
        const std::int64_t placed = now - (i + 1) * 7 * hour;
        json item = {{"order_item_code", id + "-01"},
                     {"product_no", 24},
                     {"variant_code", "P000000X000A"},
                     {"option_value", "색상=블랙, 사이즈=M"},
                     {"quantity", 1 + i % 2},
                     {"product_price", "39000.00"},
                     {"option_price", "0.00"},
                     {"payment_amount", "36000.00"},
                     {"order_status", i == 2 ? "C00" : "N20"}};
        cafe24.addOrder({{"order_id", id},
                         {"order_date", mallTime(placed)},
                         {"payment_date", mallTime(placed)},
                         {"billing_name", "홍길동"},
                         {"items", json::array({item})},
                         {"receivers", json::array({{{"name", "홍길동"},
                                                     {"cellphone", "010-1234-5678"},
                                                     {"zipcode", "06253"},
                                                     {"address1", "서울특별시 강남구 강남대로 298"},
                                                     {"address2", "10층"},
                                                     {"shipping_message", "문앞"}}})}});
    }

    std::printf("naver:  %s  (Application ID zorvdemoapp0001, Secret $2a$10$abcdefghijklmnopqrstuv)\n",
                naver.baseUrl().c_str());
    std::printf("cafe24: %s  (mall id %s)\n", cafe24.url().c_str(), options.mallId.c_str());
    std::printf("service: --markets live --naver-api-url %s --cafe24-api-url %s --cafe24-client-id %s "
                "--cafe24-client-secret-file FILE  (FILE holding %s)\n",
                naver.baseUrl().c_str(), cafe24.url().c_str(), options.clientId.c_str(),
                options.clientSecret.c_str());
    std::fflush(stdout);
    std::signal(SIGINT, [](int) { stop = 1; });
    std::signal(SIGTERM, [](int) { stop = 1; });
    while (!stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    // A fake that cannot start says why instead of ending in std::terminate.
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zorv-fake-markets: %s\n", error.what());
    }
    return 1;
}
