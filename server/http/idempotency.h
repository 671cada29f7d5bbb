#pragma once

#include "http/reply.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace soci {
class session;
}

namespace zorv::server {

class Database;
struct Request;

// The one way to run a write that adds or takes quantities or creates records: in one
// Database::writeFor transaction for the request's user, answering what `write` answers (a JSON body).
// With an Idempotency-Key header the answer is stored in that same transaction, and for a day a repeat
// of the request (same key, method, path and body) changes nothing and gets the first answer again,
// while the same key with anything else is refused (422). A malformed key is refused (400). A write
// that fails stores nothing, so a repeat runs it again.
Reply writeOnce(Database& db, const Request& request, const std::function<Reply(soci::session&)>& write);

// A keyed write whose effect lies partly outside this database (a marketplace is told something), so it
// cannot run in one transaction. The Idempotency-Key, if any, is taken in a transaction of its own before
// anything is sent: a repeat while the write is under way, or after it died without an answer, is refused
// (409) instead of being sent twice, and a repeat after it answered gets that answer (`earlier`). Then
// `finish` stores the write's outcome and its answer in one transaction.
class OutsideWrite {
public:
    OutsideWrite(Database& db, const Request& request);
    // A key taken and never answered is given back, unless `sending` was called: then what was sent is
    // unknown and the key stays refused for its day.
    ~OutsideWrite();
    OutsideWrite(const OutsideWrite&) = delete;
    OutsideWrite& operator=(const OutsideWrite&) = delete;

    // The answer this request got before; the write must not run again.
    const std::optional<Reply>& earlier() const { return earlier_; }
    void sending() { sending_ = true; }
    Reply finish(const std::function<Reply(soci::session&)>& store);

private:
    Database& db_;
    std::int64_t user_;
    std::optional<std::string> key_;
    std::optional<Reply> earlier_;
    bool sending_ = false, answered_ = false;
};

// Drops every user's keys older than a day (at start; each keyed write drops its user's own).
void forgetExpiredRequestKeys(Database& db);

} // namespace zorv::server
