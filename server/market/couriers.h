#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zorv::server {

// A parcel carrier a seller books with, as the marketplaces name it.
struct Courier {
    const char* name;      // "CJ대한통운": what the seller picks, and Cafe24's carrier names
    const char* naverCode; // Naver's deliveryCompanyCode
    int minDigits, maxDigits;
};

// The carriers tracking numbers can be sent for; nullptr for any other name.
const Courier* courierNamed(std::string_view name);

// A tracking number as the carrier prints it: its digits once hyphens and spaces are taken out.
// nullopt with `problem` set (Korean, for the seller) when the number cannot be one of this carrier's.
std::optional<std::string> trackingNumber(const Courier& courier, std::string_view written,
                                          std::string* problem = nullptr);

} // namespace zorv::server
