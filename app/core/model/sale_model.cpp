#include "sale_model.h"

#include "json_error.h"

#include <nlohmann/json.hpp>

#include <QLocale>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

using json = nlohmann::ordered_json;

namespace {
QString qstr(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

const json* member(const json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool isNull(const json* value) {
    return !value || value->is_null();
}

double numberOf(const json* value, const char* key) {
    if (isNull(value))
        return 0;
    if (!value->is_number())
        throw JsonError(std::string("\"") + key + "\" is not a number");
    return value->get<double>();
}

qint64 integerOf(const json* value, const char* key) {
    if (isNull(value))
        return 0;
    if (value->is_number_integer() && !value->is_number_unsigned())
        return value->get<qint64>();
    if (value->is_number_unsigned() && value->get<std::uint64_t>() <= std::uint64_t(INT64_MAX))
        return qint64(value->get<std::uint64_t>());
    throw JsonError(std::string("\"") + key + "\" is not an integer");
}
} // namespace

namespace sale_json {

std::optional<QString> scalarText(const json& value) {
    switch (value.type()) {
    case json::value_t::null:
    case json::value_t::discarded:
        return std::nullopt;
    case json::value_t::string:
        return qstr(value.get_ref<const std::string&>());
    case json::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case json::value_t::number_integer:
        return QString::number(value.get<qint64>());
    case json::value_t::number_unsigned:
        return QString::number(value.get<quint64>());
    case json::value_t::number_float: {
        const double number = value.get<double>();
        if (std::isfinite(number) && number == std::floor(number) && std::abs(number) < 9.2e18)
            return QString::number(qint64(number));
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    }
    default:
        return qstr(value.dump());
    }
}

namespace {
// Reads the answer in one pass: each element of a marketplace's list is gathered into a small document of
// its own and turned into its record at once, so a large seller's 150,000 records are never held as one
// document. Gives what parsing the whole document and then reading it gives: a repeated key's last value
// in its first place, a malformed record failing the answer unless a later repeat of its marketplace
// replaces it, the first failure in answer order reported, and a syntax error anywhere over any of those.
class SalesReader final : public nlohmann::json_sax<json> {
public:
    bool null() override {
        if (m_depth == 0 && !m_record)
            return true; // a null answer: nothing, and no error
        return scalar([&](auto& dom) { return dom.null(); });
    }
    bool boolean(bool value) override {
        return scalar([&](auto& dom) { return dom.boolean(value); });
    }
    bool number_integer(number_integer_t value) override {
        return scalar([&](auto& dom) { return dom.number_integer(value); });
    }
    bool number_unsigned(number_unsigned_t value) override {
        return scalar([&](auto& dom) { return dom.number_unsigned(value); });
    }
    bool number_float(number_float_t value, const string_t& text) override {
        return scalar([&](auto& dom) { return dom.number_float(value, text); });
    }
    bool string(string_t& value) override {
        return scalar([&](auto& dom) { return dom.string(value); });
    }
    bool binary(binary_t& value) override {
        return scalar([&](auto& dom) { return dom.binary(value); });
    }

    bool start_object(std::size_t size) override {
        if (m_depth == 0) {
            m_object = true;
        } else if (m_depth == 1) {
            place(std::nullopt); // not a list: the marketplace is dropped, an earlier one of its name too
        } else if (m_depth == 2 && m_inList && !m_skip && !m_record) {
            m_document = json();
            m_record.emplace(m_document);
        }
        ++m_depth;
        return m_record ? m_record->start_object(size) : true;
    }

    bool key(string_t& name) override {
        if (m_depth == 1) {
            m_key = name;
            return true;
        }
        return m_record ? m_record->key(name) : true;
    }

    bool end_object() override {
        --m_depth;
        if (!m_record)
            return true;
        m_record->end_object();
        if (m_depth == 2)
            finishRecord();
        return true;
    }

    bool start_array(std::size_t size) override {
        if (m_depth == 0) {
            m_notObject = true;
        } else if (m_depth == 1) {
            m_list =
                Entry{QString::fromUtf8(m_key.data(), qsizetype(m_key.size())), QList<DailySaleItem>(), {}};
            m_inList = true;
            m_skip = false;
        } else if (m_depth == 2 && m_inList && !m_record) {
            fail("a daily sale is not an object");
        }
        ++m_depth;
        return m_record ? m_record->start_array(size) : true;
    }

    bool end_array() override {
        --m_depth;
        if (m_record)
            return m_record->end_array();
        if (m_depth == 1 && m_inList) {
            m_inList = false;
            place(std::move(m_list));
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        m_syntax = error.what();
        return false;
    }

    Decoded finish() {
        if (m_syntax)
            throw JsonError(std::string("the answer is not JSON: ") + *m_syntax);
        Decoded out;
        if (m_notObject)
            throw JsonError("the answer is not an object");
        if (!m_object)
            return out; // null
        out.hasBody = true;
        for (const auto& [key, entry] : m_entries)
            if (entry && entry->error)
                throw JsonError(*entry->error);
        for (auto& [key, entry] : m_entries)
            if (entry)
                out.data.append({std::move(entry->market), std::move(entry->records)});
        return out;
    }

private:
    struct Entry {
        QString market;
        QList<DailySaleItem> records;
        std::optional<std::string> error;
    };

    template <typename Forward> bool scalar(Forward forward) {
        if (m_record)
            return forward(*m_record);
        if (m_depth == 0)
            m_notObject = true;
        else if (m_depth == 1)
            place(std::nullopt);
        else if (m_depth == 2 && m_inList)
            fail("a daily sale is not an object");
        return true;
    }

    void fail(const char* why) {
        if (!m_skip && !m_list.error)
            m_list.error = why;
        m_skip = true;
    }

    void finishRecord() {
        m_record.reset();
        if (m_skip)
            return;
        try {
            m_list.records.append(DailySaleItem::fromJson(m_document));
        } catch (const JsonError& error) {
            m_list.error = error.what();
            m_list.records.clear();
            m_skip = true;
        }
    }

    // A repeated key keeps its first place and takes the last value, as a parsed document does.
    void place(std::optional<Entry> entry) {
        for (auto& [key, existing] : m_entries)
            if (key == m_key) {
                existing = std::move(entry);
                return;
            }
        m_entries.emplace_back(m_key, std::move(entry));
    }

    int m_depth = 0;
    bool m_object = false;
    bool m_notObject = false;
    bool m_inList = false; // depth 2 is a marketplace's list
    std::optional<std::string> m_syntax;
    std::string m_key;
    Entry m_list;
    bool m_skip = false; // the rest of this list is not read: it has already failed
    json m_document;
    std::optional<nlohmann::detail::json_sax_dom_parser<json>> m_record;
    std::vector<std::pair<std::string, std::optional<Entry>>> m_entries;
};
} // namespace

} // namespace sale_json

sale_json::Decoded parseSalesDataInBackground(const QByteArray& body) {
    if (body.trimmed().isEmpty())
        return {};
    sale_json::SalesReader reader;
    json::sax_parse(body.constData(), body.constData() + body.size(), &reader);
    return reader.finish();
}

SaleStatusDetail SaleStatusDetail::fromJson(const json& object) {
    if (!object.is_object())
        throw JsonError("a status is not an object");
    SaleStatusDetail detail;
    detail.amount = numberOf(member(object, "amount"), "amount");
    detail.count = integerOf(member(object, "count"), "count");
    return detail;
}

DailySaleItem DailySaleItem::fromJson(const json& object) {
    if (!object.is_object())
        throw JsonError("a daily sale is not an object");
    DailySaleItem item;
    const json* date = member(object, "date");
    if (!isNull(date)) {
        if (!date->is_string())
            throw JsonError("\"date\" is not text");
        item.date = qstr(date->get_ref<const std::string&>());
    }
    const json* snake = member(object, "product_id");
    item.productId = sale_json::scalarText(
        isNull(snake) ? (member(object, "productId") ? *member(object, "productId") : json()) : *snake);
    // A present "totalAmount" wins even when null; the snake-case key only stands in for an absent one.
    const json* total = member(object, "totalAmount");
    item.totalAmount = numberOf(total ? total : member(object, "total_amount"), "totalAmount");
    const json* count = member(object, "totalCnt");
    integerOf(count ? count : member(object, "total_cnt"), "totalCnt");
    const json* statuses = member(object, "statuses");
    if (!isNull(statuses)) {
        if (!statuses->is_object())
            throw JsonError("\"statuses\" is not an object");
        item.statuses.reserve(qsizetype(statuses->size()));
        for (auto it = statuses->begin(); it != statuses->end(); ++it)
            item.statuses.append({qstr(it.key()), SaleStatusDetail::fromJson(it.value())});
    }
    return item;
}
