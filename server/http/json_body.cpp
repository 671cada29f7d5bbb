#include "http/json_body.h"

#include "http/http_error.h"
#include "http/request_budget.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <iterator>

namespace zorv::server {

namespace {

using nlohmann::json;

// Parser events between looks at the request's deadline.
constexpr std::size_t kBudgetCheckEvery = 4096;

std::atomic<std::size_t> totalBytes{0}, totalSteps{0}, totalValues{0};

HttpError invalidField(const char* key) {
    return HttpError::badRequest(std::string("'") + key + "' 값이 올바르지 않습니다.");
}

// The body's bytes as the parser takes them: counted, and a NUL given as a byte that no JSON text
// may hold there (the parser would take NUL for the end of the input and ignore what follows).
class BodyReader {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;

    BodyReader(const char* at, const char** furthest)
        : at_(at)
        , furthest_(furthest) {}

    char operator*() const { return *at_ == '\0' ? '\x01' : *at_; }
    BodyReader& operator++() {
        *furthest_ = ++at_;
        return *this;
    }
    BodyReader operator++(int) {
        BodyReader before = *this;
        ++*this;
        return before;
    }
    bool operator==(const BodyReader& other) const { return at_ == other.at_; }
    bool operator!=(const BodyReader& other) const { return at_ != other.at_; }

private:
    const char* at_;
    const char** furthest_;
};

// Builds the document from the parser's events, doing constant work per event; the library's
// filtering parser instead scans the whole enclosing list after every object it closes.
class Builder {
public:
    Builder(const BodyShape& shape, ParseStats& stats)
        : shape_(shape)
        , stats_(stats) {}

    json root;
    bool otherKind = false; // the document is the kind the shape does not want

    bool null() { return scalar(nullptr); }
    bool boolean(bool v) { return scalar(v); }
    bool number_integer(json::number_integer_t v) { return scalar(v); }
    bool number_unsigned(json::number_unsigned_t v) { return scalar(v); }
    bool number_float(json::number_float_t v, const json::string_t&) { return scalar(v); }
    bool string(json::string_t& v) { return scalar(std::move(v)); }
    bool binary(json::binary_t&) { throw HttpError::badRequest(); }
    bool start_object(std::size_t) { return open(json::value_t::object); }
    bool start_array(std::size_t) { return open(json::value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(json::string_t& k) {
        step();
        Frame& f = frames_.back();
        if (frames_.size() == 1)
            listNext_ = !shape_.list && shape_.listKey && k == shape_.listKey;
        if (!f.value || (f.record && std::find(shape_.itemKeys.begin(), shape_.itemKeys.end(), k) ==
                                         shape_.itemKeys.end())) {
            member_ = nullptr;
            return true;
        }
        member_ = &f.value->get_ref<json::object_t&>()[std::move(k)];
        return true;
    }

    template <class Exception> bool parse_error(std::size_t, const std::string&, const Exception&) {
        throw HttpError::badRequest();
    }

private:
    struct Frame {
        json* value = nullptr; // null: read but not kept
        std::size_t items = 0;
        bool limited = false; // the long list
        bool record = false;  // an item of the long list, read as a flat record
    };

    void step() {
        if (++stats_.steps % kBudgetCheckEvery == 0)
            budget::check();
        if (frames_.size() > static_cast<std::size_t>(shape_.maxDepth))
            throw HttpError::badRequest();
    }

    // Stores a new value where it belongs; null when it is read but not kept.
    json* place(json&& v) {
        if (frames_.empty()) {
            if (shape_.list ? !v.is_array() : !v.is_object()) {
                if (shape_.otherKind.empty())
                    throw HttpError::badRequest();
                otherKind = true;
                return nullptr;
            }
            root = std::move(v);
            ++stats_.values;
            return &root;
        }
        Frame& parent = frames_.back();
        if (!parent.value)
            return nullptr;
        if (parent.value->is_array()) {
            if (parent.limited && ++parent.items > shape_.maxItems)
                throw HttpError::badRequest(shape_.tooMany);
            ++stats_.values;
            return &parent.value->get_ref<json::array_t&>().emplace_back(std::move(v));
        }
        if (!member_)
            return nullptr;
        ++stats_.values;
        *member_ = std::move(v);
        return member_;
    }

    template <class T> bool scalar(T&& v) {
        step();
        place(json(std::forward<T>(v)));
        return true;
    }

    bool open(json::value_t kind) {
        step();
        const bool top = frames_.empty();
        const Frame* parent = top ? nullptr : &frames_.back();
        Frame f;
        f.value = place(json(kind));
        f.limited = kind == json::value_t::array && (top ? shape_.list : frames_.size() == 1 && listNext_);
        const bool item = parent && parent->limited && !shape_.itemKeys.empty();
        if ((parent && parent->record) || (item && kind == json::value_t::array))
            f.value = nullptr; // kept empty
        f.record = item && kind == json::value_t::object;
        frames_.push_back(f);
        return true;
    }

    bool close() {
        ++stats_.steps;
        frames_.pop_back();
        return true;
    }

    const BodyShape& shape_;
    ParseStats& stats_;
    std::vector<Frame> frames_;
    json* member_ = nullptr; // where the value after the last key goes; null: not kept
    bool listNext_ = false;  // the last key of the document names the long list
};

} // namespace

json parseBody(std::string_view text, const BodyShape& shape, ParseStats* stats) {
    ParseStats local;
    ParseStats& s = stats ? *stats : local;
    s = {};
    const char* furthest = text.data();
    struct Tally {
        ParseStats& s;
        const char* begin;
        const char*& furthest;
        ~Tally() {
            s.bytes = static_cast<std::size_t>(furthest - begin);
            totalBytes += s.bytes;
            totalSteps += s.steps;
            totalValues += s.values;
        }
    };
    // A range of bytes, read up to its end (not up to a zero).
    const char* const first = text.data();
    const char* const last = first + text.size();
    Tally tally{s, first, furthest};
    Builder builder(shape, s);
    try {
        const bool done =
            json::sax_parse(BodyReader(first, &furthest), BodyReader(last, &furthest), &builder);
        if (!done)
            throw HttpError::badRequest();
    } catch (const json::exception&) {
        throw HttpError::badRequest();
    }
    if (builder.otherKind)
        throw HttpError::badRequest(shape.otherKind);
    return std::move(builder.root);
}

ParseStats parsedTotals() {
    return {totalBytes.load(), totalSteps.load(), totalValues.load()};
}

JsonBody::JsonBody(const std::string& text, const BodyShape& shape)
    : value_(std::make_unique<json>(parseBody(text, shape))) {}

JsonBody::~JsonBody() = default;

bool JsonBody::has(const char* key) const {
    return value_->contains(key);
}

const json& JsonBody::field(const char* key) const {
    const auto it = value_->find(key);
    if (it == value_->end())
        throw HttpError::badRequest(std::string("'") + key + "' 값이 필요합니다.");
    return *it;
}

std::string JsonBody::string(const char* key) const {
    const auto& v = field(key);
    if (!v.is_string())
        throw invalidField(key);
    return v.get<std::string>();
}

std::int64_t JsonBody::integer(const char* key) const {
    const auto& v = field(key);
    if (!v.is_number_integer() || (v.is_number_unsigned() && v.get<std::uint64_t>() > INT64_MAX))
        throw invalidField(key);
    return v.get<std::int64_t>();
}

bool JsonBody::boolean(const char* key) const {
    const auto& v = field(key);
    if (!v.is_boolean())
        throw invalidField(key);
    return v.get<bool>();
}

} // namespace zorv::server
