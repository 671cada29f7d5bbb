#pragma once

namespace zorv::server {

enum class Dialect { Sqlite, Postgresql };

// The parts of a user's data that the cached answers are built from. Each has its own version, so a
// write rebuilds only the answers it changed.
enum Piece : unsigned {
    kProducts = 1u << 0,
    kOrders = 1u << 1,
    kSales = 1u << 2,
    kSettlements = 1u << 3,
    kStock = 1u << 4,
    kInquiries = 1u << 5,
    kReviews = 1u << 6,
};
constexpr unsigned kAllPieces = kProducts | kOrders | kSales | kSettlements | kStock | kInquiries | kReviews;

} // namespace zorv::server
