#pragma once

#include "http/reply.h"
#include "util/gzip.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace soci {
class session;
}

namespace zorv::server {

class Database;
struct Request;

// Rendered answers of the large reads, per user and per read, valid for one version of the piece of
// data they are built from (users.product_version and its siblings, raised by Database::writeFor).
// The versions live in the database, so several service instances on one PostgreSQL stay correct;
// each keeps its own cache. A read that finds its answer being built waits for that build instead
// of starting its own, and after a write the answers the user already had are rebuilt on a worker,
// so the next read usually finds them ready.
class AnswerCache {
public:
    struct Entry {
        std::int64_t version = 0;
        std::shared_ptr<const std::string> plain;
        std::shared_ptr<const std::string> gzip; // none until compressed, or when not worth it
    };
    // The last compressed form of an answer, kept so the next version recompresses only what changed.
    struct Compressed {
        std::shared_ptr<const std::string> plain;
        std::shared_ptr<const std::vector<GzipPiece>> pieces;
    };
    // Renders the whole answer inside a read transaction.
    using Build = std::function<std::string(soci::session&, std::int64_t user)>;

    explicit AnswerCache(Database& db, std::size_t byteBudget = 512u * 1024 * 1024);
    ~AnswerCache();
    AnswerCache(const AnswerCache&) = delete;
    AnswerCache& operator=(const AnswerCache&) = delete;

    // `piece`: the Piece bit whose version the answer follows.
    void define(const std::string& key, unsigned piece, Build build);

    // The answer `key` for the request's user, current as of the request.
    Reply answer(const Request& request, const std::string& key);
    Entry current(std::int64_t user, const std::string& key);
    // The same with its gzip form.
    Entry currentCompressed(std::int64_t user, const std::string& key);

    // After a committed write: rebuilds, off the caller's thread, the answers of `pieces` that the
    // user already holds.
    void refresh(std::int64_t user, unsigned pieces);
    // At sign-in: builds, off the caller's thread, the answers of `pieces` even where the user holds none
    // yet, so the reads a freshly signed-in client sends find them ready.
    void prepare(std::int64_t user, unsigned pieces);
    // Until the worker has nothing left to do (tests and benchmarks).
    void waitIdle();
    // How many answers have been rendered so far.
    std::size_t builds() const;

    static Reply toReply(const Entry& entry, const Request& request);

private:
    struct Definition {
        unsigned piece;
        Build build;
    };
    using Id = std::pair<std::int64_t, std::string>;
    struct Job {
        std::int64_t user;
        unsigned pieces;        // answers to rebuild
        bool absentToo = false; // also those the user does not hold
    };

    void enqueue(Job job);
    std::optional<Entry> findLocked(const Id& id, std::int64_t version);
    // `entry` with its gzip form, compressing it unless another thread already is.
    Entry withGzip(const Id& id, Entry entry);
    void storeLocked(const Id& id, Entry entry);
    std::size_t sizeOf(const Entry& e) const;
    void work();

    Database& db_;
    std::map<std::string, Definition> definitions_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t budget_;
    std::size_t used_ = 0;
    std::size_t builds_ = 0;
    std::list<Id> order_; // oldest first
    std::map<Id, std::pair<Entry, std::list<Id>::iterator>> entries_;
    std::set<Id> building_;
    std::set<Id> zipping_;
    std::map<Id, Compressed> compressed_;

    std::deque<Job> jobs_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread worker_;
};

} // namespace zorv::server
