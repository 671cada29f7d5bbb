#pragma once

#include <stdexcept>

namespace zorv::server {

// A storage failure, stripped of the statement text and bound values that the driver would otherwise
// attach, so it can be logged safely.
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace zorv::server
