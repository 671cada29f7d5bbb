#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace zorv::server {

class Router;

// The HTTP(S) listener: adapts the HTTP library to the router and writes one log line per request.
// The only part of the service that sees the library's types.
class HttpServer {
public:
    struct Options {
        std::string host = "127.0.0.1";
        int port = 8080;
        std::optional<std::filesystem::path> tlsCert;
        std::optional<std::filesystem::path> tlsKey;
        std::size_t threads = 64;
    };

    HttpServer(const Router& router, Options options);
    ~HttpServer();

    // Binds the listening socket and returns the port (the chosen one when options.port is 0).
    int bind();
    // Serves until stop(); returns at once when stop() came first.
    void run();
    // Safe from any thread, before, during or after run().
    void stop();

    bool tls() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace zorv::server
