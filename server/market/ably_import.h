#pragma once

#include "market/marketplace_connector.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What a row of Ably's all-orders spreadsheet means to this service. Ably has no API: its orders come
// only through this import.
namespace zorv::server::ably {

// An order state in this service's words.
struct LineState {
    std::string status;
    std::optional<std::string> claim; // CANCEL_REQUEST, RETURN_REQUEST, EXCHANGE_REQUEST
};

// Ably's Korean order state (spaces or none) onto the codes the other marketplaces use; an unknown
// state is kept as written, which the client shows as it is, and an empty one is paid.
LineState lineState(const std::string& text);

// The spreadsheet's payment time as epoch ms, in Korean local time unless it names a zone: ISO 8601,
// "2026.03.01 14:05(:09)", "2026/03/01", or a spreadsheet day number such as "46082.5".
std::optional<std::int64_t> paymentTime(const std::string& text);

// One row as the client sends it: the columns read.
struct Row {
    std::string productOrderNo;
    std::string orderNo;
    std::int64_t paidAt = 0; // epoch ms, read with paymentTime
    std::int64_t productNo = 0;
    std::string productName;
    std::int64_t price = 0;
    std::string option; // "단일 상품" for a product without options
    std::int64_t quantity = 1;
    std::int64_t paid = 0;
    std::string orderer;
    ReceiverData receiver;
    std::string state; // as Ably writes it
};

// A row in this service's words.
struct Line {
    std::string productOrderNo;
    std::string orderNo;
    std::string paidAt; // UTC ISO 8601
    std::string listingNo;
    std::string productName;
    std::int64_t price = 0;
    std::string option; // "" for none
    std::int64_t quantity = 1;
    std::int64_t paid = 0;
    std::string buyer; // the receiver, else the orderer
    ReceiverData receiver;
    LineState state;
};
Line lineOf(const Row& row);

// What a line of the file becomes beside the status stored for it (none for a new line). A file
// downloaded before the parcel left still says "paid": a line already shipped keeps its state, with
// nothing left to pack; a claim on it is still taken.
struct Update {
    LineState state;
    std::int64_t remain = 0; // left to pack
};
Update update(const Line& line, const std::optional<std::string>& storedStatus);

// The first row of an order speaks for the order: its date, buyer and receiver, whatever later rows
// say. For each line, the position of its order's first line.
std::vector<std::size_t> firstRows(const std::vector<Line>& lines);

} // namespace zorv::server::ably
