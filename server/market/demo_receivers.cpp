#include "market/demo_receivers.h"

#include "seed/split_mix_random.h"

#include <cstdio>

namespace zorv::server {

namespace {

struct Street {
    const char* area;
    const char* road;
    const char* zipPrefix; // the area's first digits; Seoul's begin with 0
};

const Street kStreets[] = {
    {"서울특별시 마포구", "양화로", "040"},       {"서울특별시 강남구", "테헤란로", "062"},
    {"서울특별시 송파구", "올림픽로", "055"},     {"서울특별시 성동구", "왕십리로", "047"},
    {"경기도 성남시 분당구", "판교역로", "135"},  {"경기도 수원시 영통구", "광교중앙로", "165"},
    {"인천광역시 연수구", "컨벤시아대로", "219"}, {"부산광역시 해운대구", "센텀중앙로", "480"},
    {"대구광역시 수성구", "달구벌대로", "421"},   {"대전광역시 유성구", "대학로", "341"},
    {"광주광역시 서구", "상무중앙로", "619"},     {"제주특별자치도 제주시", "연삼로", "632"},
};
const char* const kMemos[] = {"",
                              "",
                              "문 앞에 놓아 주세요.",
                              "부재 시 경비실에 맡겨 주세요.",
                              "배송 전 연락 바랍니다.",
                              "택배함에 넣어 주세요.",
                              "파손 주의 부탁드립니다."};
const char* const kOtherNames[] = {"김민준", "이서윤", "박도현", "최지아", "정하린", "강시우"};

} // namespace

ReceiverData demoReceiver(std::uint64_t seed, const std::string& buyerName) {
    SplitMixRandom r(seed ^ 0x52EC1E7E5ULL);
    ReceiverData out;
    // Most buyers ship to themselves; some send a gift.
    out.name = r.chance(85) ? buyerName : r.pick(kOtherNames);
    char text[160];
    std::snprintf(text, sizeof text, "010-%04d-%04d", r.between(2000, 9999), r.between(0, 9999));
    out.phone = text;
    const Street& street = r.pick(kStreets);
    std::snprintf(text, sizeof text, "%s%02d", street.zipPrefix, r.between(0, 99));
    out.zipCode = text;
    if (r.chance(60)) // a flat
        std::snprintf(text, sizeof text, "%s %s %d, %d동 %d호", street.area, street.road, r.between(1, 300),
                      100 + r.between(1, 12), r.between(1, 25) * 100 + r.between(1, 8));
    else
        std::snprintf(text, sizeof text, "%s %s %d", street.area, street.road, r.between(1, 300));
    out.address = text;
    out.memo = r.pick(kMemos);
    return out;
}

} // namespace zorv::server
