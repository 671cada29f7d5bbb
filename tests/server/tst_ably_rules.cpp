// The Ably import's rules without HTTP or a database: the order states a file may hold, the ways it
// writes the payment time, and what a later file may not take back from a shipped line. The upload
// itself (stored rows, first rows of an order, refusals, idempotency) is tested through the service in
// tst_seller_data.

#include <market/ably_import.h>
#include <util/iso_time.h>

#include <gtest/gtest.h>

namespace ably = zorv::server::ably;
namespace isotime = zorv::server::isotime;

namespace {

std::string rowName(std::size_t index) {
    return "row" + std::to_string(index);
}

} // namespace

// --- order states -----------------------------------------------------------------------------------

struct StateCase {
    const char* text;
    const char* status;
    const char* claim; // "" none
};

class AblyState : public ::testing::TestWithParam<StateCase> {};

TEST_P(AblyState, MapsToStatusAndClaim) {
    const StateCase c = GetParam();
    const ably::LineState s = ably::lineState(c.text);
    EXPECT_EQ(s.status, c.status);
    EXPECT_EQ(s.claim.value_or(""), c.claim);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, AblyState,
    ::testing::Values(
        // Waiting, preparing and packing are all still to ship.
        StateCase{"결제대기", "PAYED", ""}, StateCase{"상품 준비중", "PAYED", ""},
        StateCase{"배송 준비 중", "PAYED", ""}, StateCase{"배송중", "DELIVERING", ""},
        // Ably writes a request and its receipt differently; both are the open claim.
        StateCase{"취소접수", "PAYED", "CANCEL_REQUEST"}, StateCase{"주문취소", "CANCELED", ""},
        StateCase{"반품 요청", "DELIVERED", "RETURN_REQUEST"},
        StateCase{"반품접수", "DELIVERED", "RETURN_REQUEST"}, StateCase{"반품완료", "RETURNED", ""},
        StateCase{"교환요청", "DELIVERED", "EXCHANGE_REQUEST"},
        StateCase{"교환 접수", "DELIVERED", "EXCHANGE_REQUEST"}, StateCase{"교환완료", "EXCHANGED", ""},
        // A cell broken over lines still reads.
        StateCase{"결제\r\n완료", "PAYED", ""}, StateCase{"\t구매 확정 ", "PURCHASE_DECIDED", ""},
        // A state Ably adds later is shown as written, spaces and all; an empty cell is paid.
        StateCase{"부분 배송", "부분 배송", ""}, StateCase{"", "PAYED", ""}),
    [](const ::testing::TestParamInfo<StateCase>& info) { return rowName(info.index); });

// --- payment time -----------------------------------------------------------------------------------

struct TimeCase {
    const char* text;
    const char* utc; // "" unreadable
};

class AblyPaymentTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(AblyPaymentTime, ReadsKoreanTimeUnlessAZoneIsNamed) {
    const TimeCase c = GetParam();
    const auto ms = ably::paymentTime(c.text);
    EXPECT_EQ(ms ? isotime::format(*ms) : "", c.utc);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, AblyPaymentTime,
    ::testing::Values(TimeCase{"2026.03.01 14:05", "2026-03-01T05:05:00.000Z"},
                      TimeCase{"2026/03/01", "2026-02-28T15:00:00.000Z"},
                      TimeCase{"2026-03-01T14:05:09", "2026-03-01T05:05:09.000Z"},
                      TimeCase{"2026-03-01T14:05:09Z", "2026-03-01T14:05:09.000Z"},
                      TimeCase{"2026-03-01T14:05:09+09:00", "2026-03-01T05:05:09.000Z"},
                      // The spreadsheet's day number: noon of 1 March 2026 in Korea.
                      TimeCase{"46082.5", "2026-03-01T03:00:00.000Z"},
                      // A small number is a count, not a day; a date needs year, month and day.
                      TimeCase{"123", ""}, TimeCase{"2026-03", ""}, TimeCase{"어제", ""}),
    [](const ::testing::TestParamInfo<TimeCase>& info) { return rowName(info.index); });

// --- a later file beside the stored line ------------------------------------------------------------

struct UpdateCase {
    const char* name;
    const char* text;   // the file's state
    const char* stored; // "" a new line
    const char* status;
    const char* claim; // "" none
    std::int64_t remain;
};

class AblyUpdate : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(AblyUpdate, KeepsAShippedLineShipped) {
    const UpdateCase c = GetParam();
    ably::Line line;
    line.quantity = 2;
    line.state = ably::lineState(c.text);
    const auto stored = *c.stored ? std::optional<std::string>(c.stored) : std::nullopt;
    const ably::Update u = ably::update(line, stored);
    EXPECT_EQ(u.state.status, c.status);
    EXPECT_EQ(u.state.claim.value_or(""), c.claim);
    EXPECT_EQ(u.remain, c.remain);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, AblyUpdate,
    ::testing::Values(
        UpdateCase{"NewLine", "결제 완료", "", "PAYED", "", 2},
        UpdateCase{"StillPaid", "결제 완료", "PAYED", "PAYED", "", 2},
        UpdateCase{"ShippedStaysShippedWithNothingToPack", "결제 완료", "DELIVERING", "DELIVERING", "", 0},
        UpdateCase{"ConfirmedStaysConfirmed", "상품준비중", "PURCHASE_DECIDED", "PURCHASE_DECIDED", "", 0},
        UpdateCase{"AClaimOnAShippedLineIsTaken", "취소 요청", "DELIVERED", "DELIVERED", "CANCEL_REQUEST", 0},
        UpdateCase{"ALaterStateMovesOn", "배송 완료", "DELIVERING", "DELIVERED", "", 2},
        // Only shipping is kept: a cancelled line paid again is paid.
        UpdateCase{"CancelledIsNotShipped", "결제 완료", "CANCELED", "PAYED", "", 2}),
    [](const ::testing::TestParamInfo<UpdateCase>& info) { return std::string(info.param.name); });

// --- the order's buyer ------------------------------------------------------------------------------

TEST(AblyLine, TheOrdererIsTheBuyerOnlyWithoutAReceiver) {
    ably::Row row;
    row.orderer = "박주문";
    EXPECT_EQ(ably::lineOf(row).buyer, "박주문");
    row.receiver.name = "이수령";
    EXPECT_EQ(ably::lineOf(row).buyer, "이수령");
}
