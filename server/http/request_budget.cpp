#include "http/request_budget.h"

namespace zorv::server::budget {

namespace {

thread_local std::optional<Clock::time_point> current;

} // namespace

Scope::Scope(std::chrono::milliseconds budget)
    : outer_(current) {
    current = Clock::now() + budget;
}

Scope::~Scope() {
    current = outer_;
}

std::optional<Clock::time_point> deadline() {
    return current;
}

bool spent() {
    return current && Clock::now() >= *current;
}

void check() {
    if (spent())
        throw exceeded();
}

HttpError exceeded() {
    return HttpError(503, "요청 처리 시간이 너무 깁니다. 잠시 후 다시 시도해 주세요.");
}

} // namespace zorv::server::budget
