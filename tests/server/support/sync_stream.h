#pragma once

// The synchronisation stream as a client reads it.

#include "support/test_service.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace zorv::test {

// One run of the synchronisation stream as the client sees it.
struct SyncTranscript {
    int status = 0;
    std::string contentType;
    std::string contentEncoding;
    std::vector<std::string> lines;     // non-empty lines, in order
    std::vector<nlohmann::json> events; // the payloads of "data:" lines
    int keepAlives = 0;

    const nlohmann::json* last() const { return events.empty() ? nullptr : &events.back(); }
    std::vector<std::string> progressTypes() const {
        std::vector<std::string> types;
        for (const nlohmann::json& e : events)
            if (e.value("status", "") == "progress") {
                const std::string type = e.value("type", "");
                if (types.empty() || types.back() != type)
                    types.push_back(type);
            }
        return types;
    }
    int count(const std::string& eventStatus) const {
        int n = 0;
        for (const nlohmann::json& e : events)
            n += e.value("status", "") == eventStatus;
        return n;
    }
};

// Reads GET /api/sync line by line; `more` decides after each line whether to go on reading
// (returning false closes the connection, as a client that goes away).
SyncTranscript readSync(TestService& svc, const std::string& token, const std::string& query,
                        const std::function<bool(const SyncTranscript&)>& more = {});

} // namespace zorv::test
