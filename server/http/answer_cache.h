#pragma once

#include "http/reply.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace soci {
class session;
}

namespace zorv::server {

class Database;
struct Request;

// Rendered answers of the large reads, per user and per read, valid for one data version of that
// user (users.data_version, raised by every write). The version lives in the database, so several
// service instances on one PostgreSQL stay correct; each keeps its own cache.
class AnswerCache {
public:
    struct Entry {
        std::int64_t version = 0;
        std::shared_ptr<const std::string> plain;
        std::shared_ptr<const std::string> gzip; // empty when not worth compressing
    };

    explicit AnswerCache(std::size_t byteBudget = 512u * 1024 * 1024);

    std::optional<Entry> find(std::int64_t user, const std::string& key, std::int64_t version);
    Entry store(std::int64_t user, const std::string& key, std::int64_t version, std::string body);

    // Answers `key` for the request's user: from the cache when the stored version is current,
    // otherwise by loading (inside the read transaction that saw the version) and rendering.
    template <class Load, class Render>
    Reply answer(Database& db, const Request& request, const std::string& key, Load load, Render render);

    static Reply toReply(const Entry& entry, const Request& request);

private:
    Reply answerWith(Database& db, const Request& request, const std::string& key,
                     const std::function<std::function<std::string()>(soci::session&)>& loadThenRender);

    std::mutex mutex_;
    std::size_t budget_;
    std::size_t used_ = 0;
    std::list<std::pair<std::int64_t, std::string>> order_; // oldest first
    std::map<std::pair<std::int64_t, std::string>,
             std::pair<Entry, std::list<std::pair<std::int64_t, std::string>>::iterator>>
        entries_;
};

template <class Load, class Render>
Reply AnswerCache::answer(Database& db, const Request& request, const std::string& key, Load load,
                          Render render) {
    return answerWith(db, request, key, [&](soci::session& s) -> std::function<std::string()> {
        auto records = std::make_shared<decltype(load(s))>(load(s));
        return [records, &render] { return render(*records); };
    });
}

} // namespace zorv::server
