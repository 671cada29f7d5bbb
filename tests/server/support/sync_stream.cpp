#include "support/sync_stream.h"

#include <service.h>

#include <httplib.h>

namespace zorv::test {

// Reads GET /api/sync line by line; `more` decides after each line whether to go on reading
// (returning false closes the connection, as a client that goes away).
SyncTranscript readSync(TestService& svc, const std::string& token, const std::string& query,
                        const std::function<bool(const SyncTranscript&)>& more) {
    SyncTranscript t;
    httplib::Client client(svc.service().url());
    client.set_keep_alive(false);
    client.set_read_timeout(120, 0);
    // Like the app's HTTP stack, which offers gzip on every request.
    httplib::Headers headers = {
        {"Accept", "text/event-stream"}, {"Cache-Control", "no-cache"}, {"Accept-Encoding", "gzip, deflate"}};
    if (!token.empty())
        headers.emplace("Authorization", "Bearer " + token);
    std::string pending;
    client.Get(("/api/sync" + query).c_str(), headers,
               [&](const httplib::Response& response) {
                   t.status = response.status;
                   t.contentType = response.get_header_value("Content-Type");
                   t.contentEncoding = response.get_header_value("Content-Encoding");
                   return true;
               },
               [&](const char* data, std::size_t size) {
                   pending.append(data, size);
                   std::size_t eol;
                   while ((eol = pending.find('\n')) != std::string::npos) {
                       std::string line = pending.substr(0, eol);
                       pending.erase(0, eol + 1);
                       if (line.empty())
                           continue;
                       t.lines.push_back(line);
                       if (line.rfind(": keep-alive", 0) == 0)
                           ++t.keepAlives;
                       else if (line.rfind("data: ", 0) == 0)
                           t.events.push_back(nlohmann::json::parse(line.substr(6), nullptr, false));
                       if (more && !more(t))
                           return false;
                   }
                   return true;
               });
    return t;
}

} // namespace zorv::test
