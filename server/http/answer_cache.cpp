#include "http/answer_cache.h"

#include "http/request.h"
#include "store/database.h"
#include "store/rows.h"
#include "util/gzip.h"

#include <cstdio>

namespace zorv::server {

namespace {

constexpr std::size_t kCompressFrom = 1024;

} // namespace

AnswerCache::AnswerCache(Database& db, std::size_t byteBudget)
    : db_(db)
    , budget_(byteBudget)
    , worker_([this] { work(); }) {}

AnswerCache::~AnswerCache() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

void AnswerCache::define(const std::string& key, unsigned piece, Build build) {
    std::lock_guard lock(mutex_);
    definitions_[key] = {piece, std::move(build)};
}

std::size_t AnswerCache::sizeOf(const Entry& e) const {
    // The gzip form twice: once whole, once in the pieces kept for the next version.
    return e.plain->size() + (e.gzip ? 2 * e.gzip->size() : 0);
}

std::optional<AnswerCache::Entry> AnswerCache::findLocked(const Id& id, std::int64_t version) {
    const auto it = entries_.find(id);
    if (it == entries_.end() || it->second.first.version < version)
        return std::nullopt;
    // Recently used answers are the last to go.
    order_.splice(order_.end(), order_, it->second.second);
    return it->second.first;
}

void AnswerCache::storeLocked(const Id& id, Entry entry) {
    if (const auto it = entries_.find(id); it != entries_.end()) {
        // A slower build may finish after a newer one; keep the newer version.
        if (it->second.first.version > entry.version)
            return;
        used_ -= sizeOf(it->second.first);
        order_.erase(it->second.second);
        entries_.erase(it);
    }
    const std::size_t size = sizeOf(entry);
    if (size > budget_)
        return;
    while (used_ + size > budget_ && !order_.empty()) {
        const auto victim = entries_.find(order_.front());
        used_ -= sizeOf(victim->second.first);
        compressed_.erase(victim->first);
        entries_.erase(victim);
        order_.pop_front();
    }
    order_.push_back(id);
    entries_.emplace(id, std::make_pair(std::move(entry), std::prev(order_.end())));
    used_ += size;
}

AnswerCache::Entry AnswerCache::current(std::int64_t user, const std::string& key) {
    const Definition* definition = nullptr;
    {
        std::lock_guard lock(mutex_);
        definition = &definitions_.at(key);
    }
    const Id id{user, key};
    const std::int64_t wanted =
        db_.read([&](soci::session& s) { return rows::versions(s, user).of(definition->piece); });
    std::unique_lock lock(mutex_);
    for (;;) {
        if (auto hit = findLocked(id, wanted))
            return *hit;
        if (!building_.count(id))
            break;
        // One build per answer at a time; it is at least as new as what this read saw.
        changed_.wait(lock);
    }
    building_.insert(id);
    lock.unlock();

    Entry entry;
    try {
        std::string body;
        db_.read([&](soci::session& s) {
            entry.version = rows::versions(s, user).of(definition->piece);
            body = definition->build(s, user);
        });
        entry.plain = std::make_shared<const std::string>(std::move(body));
    } catch (...) {
        lock.lock();
        building_.erase(id);
        changed_.notify_all();
        throw;
    }
    lock.lock();
    building_.erase(id);
    ++builds_;
    storeLocked(id, entry);
    changed_.notify_all();
    return entry;
}

AnswerCache::Entry AnswerCache::withGzip(const Id& id, Entry entry) {
    if (entry.gzip || entry.plain->size() < kCompressFrom)
        return entry;
    std::unique_lock lock(mutex_);
    for (;;) {
        const auto it = entries_.find(id);
        if (it != entries_.end() && it->second.first.plain == entry.plain && it->second.first.gzip)
            return it->second.first;
        if (!zipping_.count(id))
            break;
        changed_.wait(lock);
    }
    zipping_.insert(id);
    Compressed last;
    if (const auto it = compressed_.find(id); it != compressed_.end())
        last = it->second;
    lock.unlock();
    std::shared_ptr<const std::string> zipped;
    std::shared_ptr<const std::vector<GzipPiece>> pieces;
    try {
        static const std::vector<GzipPiece> none;
        PiecewiseGzip made =
            gzipPiecewise(*entry.plain, last.plain ? std::string_view(*last.plain) : std::string_view(),
                          last.pieces ? *last.pieces : none);
        zipped = std::make_shared<const std::string>(std::move(made.gzip));
        pieces = std::make_shared<const std::vector<GzipPiece>>(std::move(made.pieces));
    } catch (...) {
        lock.lock();
        zipping_.erase(id);
        changed_.notify_all();
        throw;
    }
    lock.lock();
    zipping_.erase(id);
    compressed_[id] = {entry.plain, std::move(pieces)};
    entry.gzip = std::move(zipped);
    const auto it = entries_.find(id);
    if (it != entries_.end() && it->second.first.plain == entry.plain) {
        used_ -= sizeOf(it->second.first);
        order_.erase(it->second.second);
        entries_.erase(it);
        storeLocked(id, entry);
    }
    changed_.notify_all();
    return entry;
}

AnswerCache::Entry AnswerCache::currentCompressed(std::int64_t user, const std::string& key) {
    return withGzip({user, key}, current(user, key));
}

Reply AnswerCache::answer(const Request& request, const std::string& key) {
    const std::int64_t user = request.user().userId;
    Entry entry = current(user, key);
    if (request.acceptsGzip())
        entry = withGzip({user, key}, std::move(entry));
    return toReply(entry, request);
}

void AnswerCache::refresh(std::int64_t user, unsigned pieces) {
    enqueue({user, pieces, false});
}

void AnswerCache::prepare(std::int64_t user, unsigned pieces) {
    enqueue({user, pieces, true});
}

void AnswerCache::enqueue(Job job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(job);
    }
    changed_.notify_all();
}

void AnswerCache::waitIdle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] {
        return stopping_ || (jobs_.empty() && !busy_ && building_.empty() && zipping_.empty());
    });
}

std::size_t AnswerCache::builds() const {
    std::lock_guard lock(mutex_);
    return builds_;
}

void AnswerCache::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_)
            return;
        const Job job = jobs_.front();
        jobs_.pop_front();
        busy_ = true;
        std::vector<std::string> keys;
        for (const auto& [key, definition] : definitions_)
            if ((definition.piece & job.pieces) && (job.absentToo || entries_.count({job.user, key})))
                keys.push_back(key);
        lock.unlock();
        // Plain answers first: a reader waiting for one of them need not wait for the compression.
        std::vector<std::pair<std::string, Entry>> built;
        for (const std::string& key : keys) {
            try {
                built.emplace_back(key, current(job.user, key));
            } catch (const std::exception& e) {
                // The next read builds it again and answers the failure itself.
                std::fprintf(stderr, "answer %s for user %lld not rebuilt: %s\n", key.c_str(),
                             static_cast<long long>(job.user), e.what());
            }
        }
        for (auto& [key, entry] : built) {
            try {
                withGzip({job.user, key}, entry);
            } catch (const std::exception&) {
            }
        }
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

Reply AnswerCache::toReply(const Entry& entry, const Request& request) {
    Reply reply;
    reply.headers.emplace_back("Vary", "Accept-Encoding");
    if (entry.gzip && request.acceptsGzip()) {
        reply.shared = entry.gzip;
        reply.headers.emplace_back("Content-Encoding", "gzip");
    } else {
        reply.shared = entry.plain;
    }
    return reply;
}

} // namespace zorv::server
