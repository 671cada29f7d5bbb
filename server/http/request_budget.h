#pragma once

#include "http/http_error.h"

#include <chrono>
#include <optional>

namespace zorv::server::budget {

using Clock = std::chrono::steady_clock;

// The time a request's handler may take, set by the router around the handler on its thread. Work
// that can run long checks it where it can still be dropped (before its transaction commits): past
// the deadline check() throws a 503 and the work is abandoned. A handler that finishes late without
// reaching a check answers as usual, since what it did is done.
class Scope {
public:
    explicit Scope(std::chrono::milliseconds budget);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    std::optional<Clock::time_point> outer_;
};

// The current request's deadline; none outside a handler (event streams, background work).
std::optional<Clock::time_point> deadline();
bool spent();
// Throws exceeded() once the current request is past its deadline.
void check();
HttpError exceeded();

} // namespace zorv::server::budget
