#include "http/http_server.h"

#include "http/http_error.h"
#include "http/reply.h"
#include "http/request.h"
#include "http/router.h"
#include "http/stream_sink.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <thread>

namespace zorv::server {

namespace {

using Clock = std::chrono::steady_clock;

// A request is parsed, routed and answered on one worker thread, so the start time can wait there
// for the log line.
thread_local std::optional<Clock::time_point> requestStart;

std::string printablePath(const std::string& path) {
    std::string out;
    for (char c : path.substr(0, 256)) {
        const auto u = static_cast<unsigned char>(c);
        out += (u < 0x20 || u == 0x7f) ? '?' : c;
    }
    if (path.size() > 256)
        out += "...";
    return out;
}

void logRequest(const httplib::Request& req, const httplib::Response& res) {
    long long ms = -1;
    if (requestStart) {
        ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *requestStart).count();
        requestStart.reset();
    }
    std::fprintf(stderr, "%s %s %d %lldms\n", req.method.empty() ? "-" : req.method.c_str(),
                 printablePath(req.path).c_str(), res.status, ms);
}

void writeReply(const Reply& reply, httplib::Response& res) {
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers)
        res.set_header(name, value);
    if (reply.stream) {
        auto stream = reply.stream;
        res.set_chunked_content_provider(reply.contentType, [stream](std::size_t, httplib::DataSink& sink) {
            struct Adapter : StreamSink {
                httplib::DataSink& sink;
                bool open = true;
                explicit Adapter(httplib::DataSink& s)
                    : sink(s) {}
                bool write(std::string_view bytes) override {
                    open = open && sink.write(bytes.data(), bytes.size());
                    return open;
                }
            } adapter(sink);
            stream(adapter);
            if (adapter.open)
                sink.done();
            return adapter.open;
        });
        return;
    }
    if (reply.shared) {
        auto body = reply.shared;
        res.set_content_provider(body->size(), reply.contentType.c_str(),
                                 [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                     return sink.write(body->data() + offset, length);
                                 });
        return;
    }
    res.set_content(reply.body, reply.contentType.c_str());
}

} // namespace

struct HttpServer::Impl {
    const Router& router;
    Options options;
    std::unique_ptr<httplib::Server> server;
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> stopRequested{false};

    Impl(const Router& r, Options o)
        : router(r)
        , options(std::move(o)) {}

    void handle(const httplib::Request& req, httplib::Response& res) const {
        Request request;
        request.method = req.method;
        request.path = req.path;
        request.body = req.body;
        request.authorization = req.get_header_value("Authorization");
        request.acceptEncoding = req.get_header_value("Accept-Encoding");
        for (const auto& [key, value] : req.params)
            request.query.emplace(key, value);
        writeReply(router.dispatch(request), res);
    }
};

HttpServer::HttpServer(const Router& router, Options options)
    : impl_(std::make_unique<Impl>(router, std::move(options))) {
    Impl& d = *impl_;
    if (d.options.tlsCert || d.options.tlsKey) {
        if (!d.options.tlsCert || !d.options.tlsKey)
            throw std::runtime_error("HTTPS needs both a certificate and a key");
        d.server =
            std::make_unique<httplib::SSLServer>(d.options.tlsCert->c_str(), d.options.tlsKey->c_str());
        if (!d.server->is_valid())
            throw std::runtime_error("cannot load the TLS certificate or key");
    } else {
        d.server = std::make_unique<httplib::Server>();
    }

    httplib::Server& s = *d.server;
    const std::size_t threads = d.options.threads;
    s.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    // Bodies a little over a route's limit are read in full and refused by the router, so the client
    // gets its 413 instead of a reset connection; only far larger ones are cut off unread.
    // The library's default adds SO_REUSEPORT, which lets a second service start on a taken port and
    // silently share its connections; only SO_REUSEADDR is wanted (quick restarts).
    s.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    s.set_payload_max_length(2 * router.largestBodyLimit());

    s.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
        requestStart = Clock::now();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    auto handler = [&d](const httplib::Request& req, httplib::Response& res) { d.handle(req, res); };
    s.Get(".*", handler);
    s.Post(".*", handler);
    s.Put(".*", handler);
    s.Patch(".*", handler);
    s.Delete(".*", handler);
    s.Options(".*", handler);

    // Failures the library answers itself (unparsable request, oversized body) get the same JSON shape.
    s.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
            if (!res.body.empty())
                return httplib::Server::HandlerResponse::Unhandled;
            writeReply(HttpError(res.status, {}).toReply(), res);
            return httplib::Server::HandlerResponse::Handled;
        }));
    s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        writeReply(HttpError(500, {}).toReply(), res);
    });
    s.set_logger(logRequest);
}

HttpServer::~HttpServer() {
    stop();
}

int HttpServer::bind() {
    Impl& d = *impl_;
    if (d.options.port == 0) {
        const int port = d.server->bind_to_any_port(d.options.host);
        if (port <= 0)
            throw std::runtime_error("cannot listen on " + d.options.host + ":0");
        return port;
    }
    if (!d.server->bind_to_port(d.options.host, d.options.port))
        throw std::runtime_error("cannot listen on " + d.options.host + ":" + std::to_string(d.options.port));
    return d.options.port;
}

void HttpServer::run() {
    Impl& d = *impl_;
    d.entered = true;
    if (!d.stopRequested)
        d.server->listen_after_bind();
    d.finished = true;
}

void HttpServer::stop() {
    Impl& d = *impl_;
    d.stopRequested = true;
    if (!d.entered)
        return;
    // The library ignores stop() until its accept loop has started, so wait for that moment.
    while (!d.finished && !d.server->is_running())
        std::this_thread::yield();
    d.server->stop();
}

bool HttpServer::tls() const {
    return impl_->options.tlsCert.has_value();
}

} // namespace zorv::server
