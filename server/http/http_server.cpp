#include "http/http_server.h"

#include "http/http_error.h"
#include "http/reply.h"
#include "http/request.h"
#include "http/router.h"
#include "http/stream_sink.h"

#include <arpa/inet.h>
#include <brotli/decode.h>
#include <brotli/encode.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <resolv.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cctype>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>

// The connection watch wraps the library's per-connection entry point (the library has no time limit for
// a whole request head, only for each read); the pinned header makes that entry point protected.
#include <httplib.h>

namespace zorv::server {

namespace {

using Clock = std::chrono::steady_clock;

// A connection is read, routed and answered on one worker thread, so per-request state waits there
// between the library's callbacks.
thread_local std::optional<Clock::time_point> requestStart;
thread_local socket_t currentSocket = INVALID_SOCKET;
// The connection was given up with part of a request unread: whatever still arrives on it is ignored.
thread_local bool givenUp = false;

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

// Workers for the library's connections, started as connections need them, up to `size`. A worker
// that is about to hold its connection for long (an event stream) is lent out: it no longer counts
// against the pool, and retires when its connection ends.
class WorkerPool : public httplib::TaskQueue {
public:
    explicit WorkerPool(std::size_t size)
        : size_(std::max<std::size_t>(size, 1)) {}

    void enqueue(std::function<void()> fn) override {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(fn));
            if (jobs_.size() > idle_ && active_ < size_)
                spawn();
        }
        ready_.notify_one();
    }

    void shutdown() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        std::list<Worker> all;
        {
            std::lock_guard lock(mutex_);
            all.swap(workers_);
        }
        for (Worker& w : all)
            w.thread.join();
    }

    // From a worker's own thread; no effect elsewhere.
    static void lendCurrentWorker() {
        if (!current_ || lent_)
            return;
        lent_ = true;
        std::lock_guard lock(current_->mutex_);
        --current_->active_;
        current_->reapLocked();
    }

private:
    struct Worker {
        std::thread thread;
        bool done = false;
    };

    void spawn() {
        ++active_;
        workers_.emplace_back();
        Worker* w = &workers_.back();
        w->thread = std::thread([this, w] { work(*w); });
    }

    // Joins lent workers that have finished.
    void reapLocked() {
        for (auto it = workers_.begin(); it != workers_.end();) {
            if (it->done && it->thread.get_id() != std::this_thread::get_id()) {
                it->thread.join();
                it = workers_.erase(it);
            } else {
                ++it;
            }
        }
    }

    void work(Worker& self) {
        current_ = this;
        while (true) {
            std::function<void()> fn;
            {
                std::unique_lock lock(mutex_);
                ++idle_;
                ready_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
                --idle_;
                if (jobs_.empty())
                    break;
                fn = std::move(jobs_.front());
                jobs_.pop_front();
            }
            fn();
            if (lent_)
                break;
        }
        std::lock_guard lock(mutex_);
        self.done = true;
    }

    static thread_local WorkerPool* current_;
    static thread_local bool lent_;

    const std::size_t size_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    std::list<Worker> workers_;
    std::size_t active_ = 0; // workers not lent out
    std::size_t idle_ = 0;   // workers waiting for a job
    bool stopping_ = false;
};

thread_local WorkerPool* WorkerPool::current_ = nullptr;
thread_local bool WorkerPool::lent_ = false;

// Time limits the library cannot set: a whole request head, and a body's minimum rate. A watchdog
// thread shuts down the socket of a connection that overstays, which ends its worker's blocking read.
class ConnectionWatch {
public:
    enum class Phase { Head, Body, Handling };

    ConnectionWatch(std::chrono::seconds head, std::chrono::seconds bodyGrace, std::size_t minBodyRate)
        : head_(head)
        , bodyGrace_(bodyGrace)
        , minBodyRate_(minBodyRate)
        , thread_([this] { loop(); }) {}

    ~ConnectionWatch() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    void open(socket_t sock) {
        Entry e;
        e.since = Clock::now();
        e.peerLength = sizeof e.peer;
        if (::getpeername(sock, reinterpret_cast<sockaddr*>(&e.peer), &e.peerLength) != 0)
            e.peerLength = 0;
        std::lock_guard lock(mutex_);
        entries_[sock] = e;
    }

    void close(socket_t sock) {
        std::lock_guard lock(mutex_);
        entries_.erase(sock);
    }

    void enter(socket_t sock, Phase phase) {
        std::lock_guard lock(mutex_);
        if (auto it = entries_.find(sock); it != entries_.end()) {
            it->second.phase = phase;
            it->second.since = Clock::now();
            it->second.bytes = 0;
        }
    }

    void received(socket_t sock, std::size_t bytes) {
        std::lock_guard lock(mutex_);
        if (auto it = entries_.find(sock); it != entries_.end())
            it->second.bytes += bytes;
    }

private:
    struct Entry {
        Phase phase = Phase::Head;
        Clock::time_point since;
        std::size_t bytes = 0;
        sockaddr_storage peer{};
        socklen_t peerLength = 0;
        bool cut = false;
    };

    bool overdue(const Entry& e, Clock::time_point now) const {
        const auto elapsed = now - e.since;
        switch (e.phase) {
        case Phase::Head:
            return elapsed > head_;
        case Phase::Body: {
            if (elapsed <= bodyGrace_)
                return false;
            const double late = std::chrono::duration<double>(elapsed - bodyGrace_).count();
            return static_cast<double>(e.bytes) < late * static_cast<double>(minBodyRate_);
        }
        case Phase::Handling:
            return false;
        }
        return false;
    }

    // The number may already name a newer connection when its worker has just closed the old one;
    // the peer address tells them apart.
    static bool samePeer(socket_t sock, const Entry& e) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        if (e.peerLength == 0 || ::getpeername(sock, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
            return false;
        return length == e.peerLength && std::memcmp(&peer, &e.peer, length) == 0;
    }

    void loop() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            wake_.wait_for(lock, std::chrono::milliseconds(250));
            const auto now = Clock::now();
            for (auto& [sock, e] : entries_) {
                if (e.cut || !overdue(e, now))
                    continue;
                e.cut = true;
                if (samePeer(sock, e))
                    ::shutdown(sock, SHUT_RDWR);
            }
        }
    }

    const std::chrono::seconds head_;
    const std::chrono::seconds bodyGrace_;
    const std::size_t minBodyRate_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::unordered_map<socket_t, Entry> entries_;
    bool stopping_ = false;
    std::thread thread_;
};

// The library's server, with each connection registered with the watch while it is open.
template <class Base> class WatchedServer : public Base {
public:
    template <class... Args>
    explicit WatchedServer(ConnectionWatch& watch, Args&&... args)
        : Base(std::forward<Args>(args)...)
        , watch_(watch) {}

protected:
    bool process_and_close_socket(socket_t sock) override {
        // An answer goes out as two writes (head, then body); with Nagle's algorithm the second waits for
        // the client's delayed acknowledgement of the first, about 40 ms on a kept-alive connection.
        int yes = 1;
        ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        watch_.open(sock);
        currentSocket = sock;
        givenUp = false;
        const bool result = Base::process_and_close_socket(sock);
        currentSocket = INVALID_SOCKET;
        watch_.close(sock);
        return result;
    }

private:
    ConnectionWatch& watch_;
};

// What the head of the current request was admitted with, from the pre-routing step to its handler.
struct Admission {
    std::optional<Identity> identity;
    std::size_t bodyLimit = 0;
    std::size_t drainTo = 0;      // a body beyond the limit is read and dropped up to here
    std::optional<Reply> refusal; // answered once the (small) body has been read and dropped
};
thread_local Admission admission;
// Set when an answer goes out with part of the request still unread: the connection cannot be reused.
thread_local bool closeAfterAnswer = false;

// A signed-in user's refused body up to this size (or twice the route's limit) is read and dropped, so
// the client sees its answer rather than a reset connection; a larger one is not read at all. Without
// a signed-in user only the unauthenticated limit is ever read.
constexpr std::size_t kDrainLimit = 2 * 1024 * 1024;

std::size_t drainLimit(bool signedIn, std::size_t bodyLimit) {
    return signedIn ? std::max(kDrainLimit, 2 * bodyLimit) : Router::kUnauthenticatedBodyLimit;
}

void writeReply(const Reply& reply, httplib::Response& res) {
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers)
        res.set_header(name, value);
    if (reply.stream) {
        // A stream holds its connection for minutes; the pool must not shrink meanwhile.
        WorkerPool::lendCurrentWorker();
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

// Closing with unread data in the socket resets the connection, and the client may lose the answer it
// was sent; so the answer is followed by the end of our side, and what the client still sends is read
// and dropped for a moment (as web servers' lingering close does).
void lingerAndClose(socket_t sock) {
    constexpr auto kLinger = std::chrono::seconds(2);
    ::shutdown(sock, SHUT_WR);
    const auto until = Clock::now() + kLinger;
    char buffer[16 * 1024];
    while (Clock::now() < until) {
        pollfd p{sock, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (::poll(&p, 1, static_cast<int>(std::max<long long>(left, 1))) <= 0)
            break;
        if (::recv(sock, buffer, sizeof buffer, 0) <= 0)
            break;
    }
    ::shutdown(sock, SHUT_RDWR);
}

void answerAndClose(const Reply& reply, httplib::Response& res) {
    writeReply(reply, res);
    res.set_header("Connection", "close");
    closeAfterAnswer = true;
}

// The declared body length; SIZE_MAX for one too long to be real, nullopt without the header or with a
// value that is no length at all.
std::optional<std::size_t> declaredLength(const httplib::Request& req, bool* malformed = nullptr) {
    if (!req.has_header("Content-Length"))
        return std::nullopt;
    const std::string value = req.get_header_value("Content-Length");
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) {
        if (malformed)
            *malformed = true;
        return std::nullopt;
    }
    if (value.size() > 18)
        return SIZE_MAX;
    return static_cast<std::size_t>(std::stoull(value));
}

bool chunked(const httplib::Request& req) {
    std::string te = req.get_header_value("Transfer-Encoding");
    std::transform(te.begin(), te.end(), te.begin(), [](unsigned char c) { return std::tolower(c); });
    return te.find("chunked") != std::string::npos;
}

} // namespace

struct HttpServer::Impl {
    const Router& router;
    Options options;
    std::unique_ptr<ConnectionWatch> watch;
    std::unique_ptr<httplib::Server> server;
    std::atomic<int> listenSocket{-1};
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> stopRequested{false};

    Impl(const Router& r, Options o)
        : router(r)
        , options(std::move(o)) {}

    Request head(const httplib::Request& req) const {
        Request request;
        request.method = req.method;
        request.path = req.path;
        request.authorization = req.get_header_value("Authorization");
        request.acceptEncoding = req.get_header_value("Accept-Encoding");
        if (req.has_header("Idempotency-Key"))
            request.idempotencyKey = req.get_header_value("Idempotency-Key");
        request.source = req.remote_addr;
        if (!options.trustedProxy.empty() && req.remote_addr == options.trustedProxy &&
            req.has_header("X-Real-IP"))
            request.source = req.get_header_value("X-Real-IP");
        for (const auto& [key, value] : req.params)
            request.query.emplace(key, value);
        return request;
    }

    // Runs on the head alone: the route's limit and the bearer check come before any body is read.
    httplib::Server::HandlerResponse admit(const httplib::Request& req, httplib::Response& res) const {
        if (givenUp) {
            res.status = 400;
            return httplib::Server::HandlerResponse::Handled;
        }
        requestStart = Clock::now();
        closeAfterAnswer = false;
        admission = {};
        Request request = head(req);
        bool malformed = false;
        const auto length = declaredLength(req, &malformed);
        if (malformed) {
            answerAndClose(HttpError::badRequest().toReply(), res);
            return httplib::Server::HandlerResponse::Handled;
        }
        const bool isChunked = chunked(req);
        const bool hasBody = isChunked || length.value_or(0) > 0;
        const bool readsBodyItself = req.method == "POST"; // the others are read whole by the library
        std::size_t limit = 0;
        auto refusal = router.admit(request, length, limit);
        if (!refusal && isChunked && !readsBodyItself)
            refusal = HttpError(413, {}).toReply();
        const std::size_t drainTo = drainLimit(request.identity.has_value(), limit);
        if (refusal) {
            // Only a body read piece by piece can be dropped unheld.
            const bool drain = hasBody && readsBodyItself && !isChunked && *length <= drainTo;
            if (!drain) {
                if (hasBody)
                    answerAndClose(*refusal, res);
                else
                    writeReply(*refusal, res);
                return httplib::Server::HandlerResponse::Handled;
            }
            admission.refusal = std::move(refusal);
        }
        admission.identity = std::move(request.identity);
        admission.bodyLimit = limit;
        admission.drainTo = std::max(drainTo, limit);
        if (currentSocket != INVALID_SOCKET)
            watch->enter(currentSocket,
                         hasBody ? ConnectionWatch::Phase::Body : ConnectionWatch::Phase::Handling);
        return httplib::Server::HandlerResponse::Unhandled;
    }

    void answer(const httplib::Request& req, std::string body, httplib::Response& res) const {
        if (currentSocket != INVALID_SOCKET)
            watch->enter(currentSocket, ConnectionWatch::Phase::Handling);
        if (admission.refusal) {
            writeReply(*admission.refusal, res);
            return;
        }
        Request request = head(req);
        request.identity = std::move(admission.identity);
        request.body = std::move(body);
        writeReply(router.dispatch(request), res);
    }

    // A body read piece by piece: kept up to the route's limit, dropped beyond it (up to the drain
    // limit, after which the connection is given up).
    void answerWithBody(const httplib::Request& req, httplib::Response& res,
                        const httplib::ContentReader& reader) const {
        const std::size_t limit = admission.bodyLimit;
        const std::size_t drainTo = admission.drainTo;
        const bool keep = !admission.refusal;
        std::string body;
        std::size_t total = 0;
        const bool complete = reader([&](const char* data, std::size_t length) {
            if (currentSocket != INVALID_SOCKET)
                watch->received(currentSocket, length);
            total += length;
            if (total > drainTo)
                return false;
            if (keep && total <= limit)
                body.append(data, length);
            return true;
        });
        if (!complete) {
            if (admission.refusal)
                answerAndClose(*admission.refusal, res);
            else
                answerAndClose(
                    total > limit ? HttpError(413, {}).toReply() : HttpError::badRequest().toReply(), res);
            return;
        }
        if (keep && total > limit) {
            writeReply(HttpError(413, {}).toReply(), res);
            return;
        }
        answer(req, std::move(body), res);
    }

    void logRequest(const httplib::Request& req, const httplib::Response& res) const {
        if (givenUp)
            return;
        long long ms = -1;
        if (requestStart) {
            ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *requestStart).count();
            requestStart.reset();
        }
        std::fprintf(stderr, "%s %s %d %lldms\n", req.method.empty() ? "-" : req.method.c_str(),
                     printablePath(req.path).c_str(), res.status, ms);
        // The logger runs once the answer has been written: what follows is the next request's head.
        if (currentSocket == INVALID_SOCKET)
            return;
        if (closeAfterAnswer) {
            closeAfterAnswer = false;
            givenUp = true;
            lingerAndClose(currentSocket);
            return;
        }
        watch->enter(currentSocket, ConnectionWatch::Phase::Head);
    }
};

HttpServer::HttpServer(const Router& router, Options options)
    : impl_(std::make_unique<Impl>(router, std::move(options))) {
    Impl& d = *impl_;
    d.watch =
        std::make_unique<ConnectionWatch>(d.options.headTimeout, d.options.bodyGrace, d.options.minBodyRate);
    if (d.options.tlsCert || d.options.tlsKey) {
        if (!d.options.tlsCert || !d.options.tlsKey)
            throw std::runtime_error("HTTPS needs both a certificate and a key");
        d.server = std::make_unique<WatchedServer<httplib::SSLServer>>(*d.watch, d.options.tlsCert->c_str(),
                                                                       d.options.tlsKey->c_str());
        if (!d.server->is_valid())
            throw std::runtime_error("cannot load the TLS certificate or key");
    } else {
        d.server = std::make_unique<WatchedServer<httplib::Server>>(*d.watch);
    }

    httplib::Server& s = *d.server;
    const std::size_t threads = d.options.threads;
    s.new_task_queue = [threads] { return new WorkerPool(threads); };
    // The library's default adds SO_REUSEPORT, which lets a second service start on a taken port and
    // silently share its connections; only SO_REUSEADDR is wanted (quick restarts).
    s.set_socket_options([&d](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        d.listenSocket = sock;
    });
    s.set_keep_alive_timeout(d.options.keepAliveIdle.count());
    s.set_keep_alive_max_count(1000);
    s.set_read_timeout(5, 0);
    s.set_write_timeout(10, 0);
    // POST bodies are read by the handler against the route's limit, and dropped beyond it up to the
    // drain limit; other methods' bodies were measured against their limit before the library reads them.
    s.set_payload_max_length(std::max(2 * router.largestBodyLimit(), kDrainLimit));

    // A client that asks before sending its body hears a refusal before it sends anything.
    s.set_expect_100_continue_handler([&d](const httplib::Request& req, httplib::Response& res) {
        requestStart = Clock::now();
        Request request = d.head(req);
        std::size_t limit = 0;
        if (auto refusal = d.router.admit(request, declaredLength(req), limit)) {
            writeReply(*refusal, res);
            // The library writes this answer without its length.
            res.set_header("Content-Length", std::to_string(res.body.size()));
            return refusal->status;
        }
        return 100;
    });
    s.set_pre_routing_handler(
        [&d](const httplib::Request& req, httplib::Response& res) { return d.admit(req, res); });
    auto handler = [&d](const httplib::Request& req, httplib::Response& res) {
        d.answer(req, req.body, res);
    };
    s.Get(".*", handler);
    s.Post(".*", handler); // POST without a body
    s.Post(".*", [&d](const httplib::Request& req, httplib::Response& res,
                      const httplib::ContentReader& reader) { d.answerWithBody(req, res, reader); });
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
    s.set_exception_handler([](const httplib::Request&, httplib::Response& res, const std::exception_ptr&) {
        writeReply(HttpError(500, {}).toReply(), res);
    });
    s.set_logger([&d](const httplib::Request& req, const httplib::Response& res) { d.logRequest(req, res); });
}

HttpServer::~HttpServer() {
    stop();
}

int HttpServer::bind() {
    Impl& d = *impl_;
    int port = d.options.port;
    if (port == 0) {
        port = d.server->bind_to_any_port(d.options.host);
        if (port <= 0)
            throw std::runtime_error("cannot listen on " + d.options.host + ":0");
    } else if (!d.server->bind_to_port(d.options.host, port)) {
        throw std::runtime_error("cannot listen on " + d.options.host + ":" + std::to_string(port));
    }
    // The library listens with a backlog of 5, so bursts of new connections go unanswered; listening
    // again on the same socket only raises it.
    if (d.listenSocket >= 0)
        ::listen(d.listenSocket, d.options.backlog);
    return port;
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
