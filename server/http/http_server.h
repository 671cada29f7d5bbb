#pragma once

#include <chrono>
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
        // Workers for ordinary requests, started as needed; each open connection holds one while it
        // is served. Event streams do not count against them.
        std::size_t threads = 512;
        // A peer at this address is a reverse proxy: its X-Real-IP header names the client.
        std::string trustedProxy;
        // A request's head must arrive within this time of the connection opening or the previous
        // answer; a body must keep up at least minBodyRate bytes a second after bodyGrace.
        std::chrono::seconds headTimeout{10};
        std::chrono::seconds keepAliveIdle{5};
        std::chrono::seconds bodyGrace{10};
        std::size_t minBodyRate = 4096;
        int backlog = 1024;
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
