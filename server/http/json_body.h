#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zorv::server {

// What a route expects of its body beyond "one JSON document".
struct BodyShape {
    bool list = false; // the document is a list; otherwise an object
    // The refusal of a well-formed document of the other kind. When empty, the other kind is refused
    // at its first byte as malformed.
    std::string otherKind;
    // Containers around any value, at most (the document itself is around its members).
    int maxDepth = 64;
    // The one list that may be long: the document itself when `list`, else the document's member
    // `listKey` (if any). The parse stops at its item maxItems + 1 with the refusal `tooMany`.
    const char* listKey = nullptr;
    std::size_t maxItems = SIZE_MAX;
    std::string tooMany;
    // Items of that list read as flat records: of an object only these members are kept, and a list
    // or object among them, or a list as an item, is kept empty (its kind is all a record reader looks
    // at). Empty: items kept whole.
    std::vector<std::string> itemKeys;
};

// The work one parse did: each figure grows at most with the bytes read.
struct ParseStats {
    std::size_t bytes = 0;  // of the body, read before the parse ended
    std::size_t steps = 0;  // parser events handled (tokens and values)
    std::size_t values = 0; // values kept in the document
};

// The body as one JSON document, in time linear in the bytes read: anything else (a NUL byte, a
// second document, too deep a nesting) is a 400; so is a list over its limit, as soon as it is seen.
// Throws HttpError (a 503 once the request's time budget is spent).
nlohmann::json parseBody(std::string_view text, const BodyShape& shape, ParseStats* stats = nullptr);

// The sums over every body this process parsed.
ParseStats parsedTotals();

// A request body that must be a JSON object. Every failure to parse or to find a field of the
// expected type is a 400 with a message naming the field.
class JsonBody {
public:
    explicit JsonBody(const std::string& text, const BodyShape& shape = {});
    ~JsonBody();

    const nlohmann::json& value() const { return *value_; }
    bool has(const char* key) const;

    std::string string(const char* key) const;
    std::int64_t integer(const char* key) const;
    bool boolean(const char* key) const;

private:
    const nlohmann::json& field(const char* key) const;

    std::unique_ptr<nlohmann::json> value_;
};

} // namespace zorv::server
