#include "http/router.h"

#include "http/authenticator.h"
#include "http/http_error.h"
#include "http/request_budget.h"
#include "store/store_error.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace zorv::server {

namespace {

std::vector<std::string> splitPath(std::string_view path) {
    std::vector<std::string> parts;
    if (path.empty() || path.front() != '/')
        return parts;
    path.remove_prefix(1);
    while (true) {
        const auto slash = path.find('/');
        parts.emplace_back(path.substr(0, slash));
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash + 1);
    }
    return parts;
}

bool matches(const std::vector<std::string>& pattern, const std::vector<std::string>& path,
             std::map<std::string, std::string>& params) {
    if (pattern.size() != path.size())
        return false;
    std::map<std::string, std::string> captured;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (!pattern[i].empty() && pattern[i].front() == ':') {
            if (path[i].empty())
                return false;
            captured[pattern[i].substr(1)] = path[i];
        } else if (pattern[i] != path[i]) {
            return false;
        }
    }
    params = std::move(captured);
    return true;
}

void logFailure(const Request& request, const char* kind, const char* what) {
    std::fprintf(stderr, "error: %s %s: %s: %s\n", request.method.c_str(), request.path.c_str(), kind, what);
}

// The answer for the exception in flight; called only from a catch block.
Reply failureReply(const Request& request) noexcept {
    try {
        try {
            throw;
        } catch (const HttpError& e) {
            return e.toReply();
        } catch (const nlohmann::json::exception&) {
            // A handler read a body field with the wrong type: the client's fault, not ours.
            return HttpError::badRequest().toReply();
        } catch (const StoreError& e) {
            logFailure(request, "storage", e.what());
        } catch (const std::exception& e) {
            logFailure(request, "exception", e.what());
        } catch (...) {
            logFailure(request, "exception", "unknown");
        }
        return HttpError(500, {}).toReply();
    } catch (...) {
        // Even building the error answer failed (out of memory): a bare 500 still goes out.
        Reply bare;
        bare.status = 500;
        return bare;
    }
}

} // namespace

Router::Router(const Authenticator& authenticator)
    : authenticator_(authenticator) {}

void Router::get(std::string pattern, Handler handler, std::size_t bodyLimit,
                 std::chrono::milliseconds budget) {
    add("GET", std::move(pattern), std::move(handler), bodyLimit, budget);
}

void Router::post(std::string pattern, Handler handler, std::size_t bodyLimit,
                  std::chrono::milliseconds budget) {
    add("POST", std::move(pattern), std::move(handler), bodyLimit, budget);
}

void Router::add(std::string method, std::string pattern, Handler handler, std::size_t bodyLimit,
                 std::chrono::milliseconds budget) {
    if (pattern.empty() || pattern.front() != '/')
        throw std::invalid_argument("route pattern must start with '/': " + pattern);
    routes_.push_back({std::move(method), splitPath(pattern), std::move(handler), bodyLimit, budget});
}

bool Router::setBudget(const std::string& pattern, std::chrono::milliseconds budget) {
    const auto segments = splitPath(pattern);
    bool found = false;
    for (Route& r : routes_)
        if (r.segments == segments) {
            r.budget = budget;
            found = true;
        }
    return found;
}

bool Router::before(const std::string& method, const std::string& pattern,
                    std::function<void(const Request&)> hook) {
    const auto segments = splitPath(pattern);
    for (Route& r : routes_) {
        if (r.method != method || r.segments != segments)
            continue;
        r.handler = [hook = std::move(hook), inner = std::move(r.handler)](const Request& request) {
            hook(request);
            return inner(request);
        };
        return true;
    }
    return false;
}

std::size_t Router::largestBodyLimit() const {
    std::size_t largest = kDefaultBodyLimit;
    for (const Route& r : routes_)
        largest = std::max(largest, r.bodyLimit);
    return largest;
}

bool Router::isProtected(std::string_view path) {
    for (std::string_view prefix : {"/service", "/api"}) {
        if (path.substr(0, prefix.size()) == prefix &&
            (path.size() == prefix.size() || path[prefix.size()] == '/'))
            return true;
    }
    return false;
}

Reply Router::route(Request& request) const {
    if (isProtected(request.path) && !request.identity)
        request.identity = authenticator_.authenticate(request.authorization);

    const std::string method = request.method == "HEAD" ? "GET" : request.method;
    const auto segments = splitPath(request.path);
    std::string allowed;
    for (const Route& r : routes_) {
        std::map<std::string, std::string> params;
        if (!matches(r.segments, segments, params))
            continue;
        if (r.method != method) {
            if (allowed.find(r.method) == std::string::npos)
                allowed += (allowed.empty() ? "" : ", ") + r.method;
            continue;
        }
        if (request.body.size() > r.bodyLimit)
            throw HttpError(413, {});
        request.params = std::move(params);
        // The budget covers the handler; an event stream it answers runs later, outside it.
        const budget::Scope scope(r.budget);
        return r.handler(request);
    }
    if (!allowed.empty()) {
        Reply reply = HttpError(405, {}).toReply();
        reply.headers.emplace_back("Allow", allowed);
        return reply;
    }
    throw HttpError::notFound();
}

Reply Router::dispatch(Request& request) const noexcept {
    try {
        return route(request);
    } catch (...) {
        return failureReply(request);
    }
}

std::optional<Reply> Router::admit(Request& head, std::optional<std::size_t> declaredLength,
                                   std::size_t& bodyLimit) const noexcept {
    try {
        const bool signedIn = isProtected(head.path);
        if (signedIn && !head.identity)
            head.identity = authenticator_.authenticate(head.authorization);
        // Unknown paths and methods are answered without a body, so they get the smallest limit.
        bodyLimit = kUnauthenticatedBodyLimit;
        const std::string method = head.method == "HEAD" ? "GET" : head.method;
        const auto segments = splitPath(head.path);
        for (const Route& r : routes_) {
            std::map<std::string, std::string> params;
            if (r.method == method && matches(r.segments, segments, params)) {
                bodyLimit = r.bodyLimit;
                break;
            }
        }
        if (!signedIn)
            bodyLimit = std::min(bodyLimit, kUnauthenticatedBodyLimit);
        if (declaredLength && *declaredLength > bodyLimit)
            throw HttpError(413, {});
        return std::nullopt;
    } catch (...) {
        return failureReply(head);
    }
}

} // namespace zorv::server
