#include "http/answer_cache.h"

#include "http/request.h"
#include "store/database.h"
#include "store/rows.h"
#include "util/gzip.h"

namespace zorv::server {

namespace {

constexpr std::size_t kCompressFrom = 1024;

} // namespace

AnswerCache::AnswerCache(std::size_t byteBudget)
    : budget_(byteBudget) {}

std::optional<AnswerCache::Entry> AnswerCache::find(std::int64_t user, const std::string& key,
                                                    std::int64_t version) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find({user, key});
    if (it == entries_.end() || it->second.first.version != version)
        return std::nullopt;
    return it->second.first;
}

AnswerCache::Entry AnswerCache::store(std::int64_t user, const std::string& key, std::int64_t version,
                                      std::string body) {
    Entry entry;
    entry.version = version;
    if (body.size() >= kCompressFrom)
        entry.gzip = std::make_shared<const std::string>(gzipCompress(body));
    entry.plain = std::make_shared<const std::string>(std::move(body));
    const std::size_t size = entry.plain->size() + (entry.gzip ? entry.gzip->size() : 0);

    std::lock_guard lock(mutex_);
    const std::pair<std::int64_t, std::string> id{user, key};
    if (const auto it = entries_.find(id); it != entries_.end()) {
        // A slower request may finish after a newer one; keep the newer version.
        if (it->second.first.version > version)
            return entry;
        used_ -= it->second.first.plain->size() + (it->second.first.gzip ? it->second.first.gzip->size() : 0);
        order_.erase(it->second.second);
        entries_.erase(it);
    }
    if (size > budget_)
        return entry;
    while (used_ + size > budget_ && !order_.empty()) {
        const auto victim = entries_.find(order_.front());
        used_ -= victim->second.first.plain->size() +
                 (victim->second.first.gzip ? victim->second.first.gzip->size() : 0);
        entries_.erase(victim);
        order_.pop_front();
    }
    order_.push_back(id);
    entries_.emplace(id, std::make_pair(entry, std::prev(order_.end())));
    used_ += size;
    return entry;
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

Reply AnswerCache::answerWith(
    Database& db, const Request& request, const std::string& key,
    const std::function<std::function<std::string()>(soci::session&)>& loadThenRender) {
    const std::int64_t user = request.user().userId;
    std::optional<Entry> hit;
    std::int64_t version = 0;
    std::function<std::string()> render;
    db.read([&](soci::session& s) {
        version = rows::dataVersion(s, user);
        hit = find(user, key, version);
        if (!hit)
            render = loadThenRender(s);
    });
    if (hit)
        return toReply(*hit, request);
    return toReply(store(user, key, version, render()), request);
}

} // namespace zorv::server
