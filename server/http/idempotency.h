#pragma once

#include "http/reply.h"

#include <functional>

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

// Drops every user's keys older than a day (at start; each keyed write drops its user's own).
void forgetExpiredRequestKeys(Database& db);

} // namespace zorv::server
