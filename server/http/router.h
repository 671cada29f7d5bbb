#pragma once

#include "http/reply.h"
#include "http/request.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorv::server {

class Authenticator;

// The route table. Dispatch runs the authentication filter for protected paths, finds the handler,
// enforces its body limit and turns every failure into a JSON answer; nothing escapes it.
class Router {
public:
    using Handler = std::function<Reply(const Request&)>;

    static constexpr std::size_t kDefaultBodyLimit = 1024 * 1024;
    // No request without a signed-in user makes the service hold more than this.
    static constexpr std::size_t kUnauthenticatedBodyLimit = 64 * 1024;
    // How long a handler may work (see budget::Scope); routes that can run long name their own.
    static constexpr std::chrono::milliseconds kDefaultBudget{5000};

    explicit Router(const Authenticator& authenticator);

    // Patterns are literal paths whose ":name" segments match any one segment, e.g.
    // "/service/product/:id/stat" (read back with request.params.at("id")).
    void get(std::string pattern, Handler handler, std::size_t bodyLimit = kDefaultBodyLimit,
             std::chrono::milliseconds budget = kDefaultBudget);
    void post(std::string pattern, Handler handler, std::size_t bodyLimit = kDefaultBodyLimit,
              std::chrono::milliseconds budget = kDefaultBudget);

    // Runs `before` ahead of an installed route's handler, after authentication (a feature that
    // freshens data before another feature's read). False when no such route is installed.
    bool before(const std::string& method, const std::string& pattern,
                std::function<void(const Request&)> hook);

    // Replaces the time budget of every installed route with this pattern; false when there is none.
    bool setBudget(const std::string& pattern, std::chrono::milliseconds budget);

    Reply dispatch(Request& request) const noexcept;

    // Decides from the request's head alone, before any body is read: authenticates a protected path
    // (setting request.identity) and sets bodyLimit to what the route accepts. A refusal (401, 413
    // for a declared length over the limit, 500) comes back as the answer to send.
    std::optional<Reply> admit(Request& head, std::optional<std::size_t> declaredLength,
                               std::size_t& bodyLimit) const noexcept;

    std::size_t largestBodyLimit() const;
    // Paths that need a signed-in user: everything under /service and /api.
    static bool isProtected(std::string_view path);

private:
    struct Route {
        std::string method;
        std::vector<std::string> segments;
        Handler handler;
        std::size_t bodyLimit;
        std::chrono::milliseconds budget;
    };

    void add(std::string method, std::string pattern, Handler handler, std::size_t bodyLimit,
             std::chrono::milliseconds budget);
    Reply route(Request& request) const;

    const Authenticator& authenticator_;
    std::vector<Route> routes_;
};

} // namespace zorv::server
