#include "series_file.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <sstream>

namespace zorv::forecast {

std::optional<std::int32_t> parseDay(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    int parts[3] = {0, 0, 0};
    int field = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == 4 || i == 7) {
            ++field;
            continue;
        }
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        parts[field] = parts[field] * 10 + (text[i] - '0');
    }
    const std::chrono::year_month_day date{std::chrono::year{parts[0]},
                                           std::chrono::month{static_cast<unsigned>(parts[1])},
                                           std::chrono::day{static_cast<unsigned>(parts[2])}};
    if (!date.ok())
        return std::nullopt;
    return static_cast<std::int32_t>(std::chrono::sys_days{date}.time_since_epoch().count());
}

std::string formatDay(std::int32_t day) {
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{day}}};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

namespace {

// Reads the file from the parser's events, one option at a time, so a large file costs the series it
// holds and not a document tree beside them.
class SeriesReader : public nlohmann::json_sax<nlohmann::json> {
public:
    std::vector<OptionSeries> options;
    bool sawOptions = false;

    bool null() override { return value(Value{Value::Kind::none, false, 0, {}}); }
    bool boolean(bool flag) override { return value(Value{Value::Kind::flag, flag, 0, {}}); }
    bool number_integer(number_integer_t number) override {
        return value(Value{Value::Kind::number, false, static_cast<double>(number), std::to_string(number)});
    }
    bool number_unsigned(number_unsigned_t number) override {
        return value(Value{Value::Kind::number, false, static_cast<double>(number), std::to_string(number)});
    }
    bool number_float(number_float_t number, const string_t& text) override {
        return value(Value{Value::Kind::number, false, number, text});
    }
    bool string(string_t& text) override { return value(Value{Value::Kind::text, false, 0, text}); }
    bool binary(binary_t&) override { return value(Value{Value::Kind::none, false, 0, {}}); }

    bool key(string_t& name) override {
        if (skipping_ == 0)
            key_ = name;
        return true;
    }

    bool start_object(std::size_t) override { return open(false); }
    bool start_array(std::size_t) override { return open(true); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::json::exception& error) override {
        // The parser quotes the bytes it stopped at, which may be anything; only ASCII is passed on.
        std::string detail = error.what();
        for (char& c : detail)
            if (static_cast<unsigned char>(c) >= 0x80 || (static_cast<unsigned char>(c) < 0x20))
                c = '?';
        throw SeriesFileError("JSON으로 읽을 수 없습니다 (" + std::to_string(position) +
                              "번째 바이트): " + detail);
    }

private:
    enum class Where { top, root, list, option, days, day };
    struct Value {
        enum class Kind { none, flag, number, text } kind;
        bool flag = false;
        double number = 0;
        std::string text;
    };
    struct PendingDay {
        DemandDay day;
        std::string date;
        bool hasDate = false;
        std::string problem;
    };

    bool open(bool array) {
        if (skipping_ > 0) {
            ++skipping_;
            return true;
        }
        const Where where = stack_.empty() ? Where::top : stack_.back();
        switch (where) {
        case Where::top:
            if (array)
                throw SeriesFileError("파일이 {\"options\": [...]} 형태의 객체가 아닙니다");
            stack_.push_back(Where::root);
            return true;
        case Where::root:
            if (key_ != "options")
                break;
            if (!array)
                throw SeriesFileError("\"options\"가 목록이 아닙니다");
            sawOptions = true;
            stack_.push_back(Where::list);
            return true;
        case Where::list:
            if (array)
                throw SeriesFileError(optionName() + "이 객체가 아닙니다");
            option_ = OptionSeries{};
            hasId_ = false;
            pending_.clear();
            daysProblem_.clear();
            stack_.push_back(Where::option);
            return true;
        case Where::option:
            if (key_ == "id") {
                daysProblem_ = "\"id\"가 글자나 수가 아닙니다";
            } else if (key_ == "days") {
                if (array) {
                    stack_.push_back(Where::days);
                    return true;
                }
                daysProblem_ = "\"days\"가 목록이 아닙니다";
            }
            break;
        case Where::days:
            pending_.emplace_back();
            if (array) {
                pending_.back().problem = "날의 기록이 객체가 아닙니다";
                break;
            }
            stack_.push_back(Where::day);
            return true;
        case Where::day:
            if (isDayMember(key_))
                pending_.back().problem = "\"" + key_ + "\"의 값이 맞지 않습니다";
            break;
        }
        skipping_ = 1;
        return true;
    }

    bool close() {
        if (skipping_ > 0) {
            --skipping_;
            return true;
        }
        const Where where = stack_.back();
        stack_.pop_back();
        if (where == Where::option)
            finishOption();
        return true;
    }

    static bool isDayMember(const std::string& name) {
        return name == "date" || name == "sold" || name == "cancelled" || name == "returned" ||
               name == "inStock";
    }

    bool value(const Value& v) {
        if (skipping_ > 0)
            return true;
        const Where where = stack_.empty() ? Where::top : stack_.back();
        switch (where) {
        case Where::top:
            throw SeriesFileError("파일이 {\"options\": [...]} 형태의 객체가 아닙니다");
        case Where::root:
            if (key_ == "options")
                throw SeriesFileError("\"options\"가 목록이 아닙니다");
            break;
        case Where::list:
            throw SeriesFileError(optionName() + "이 객체가 아닙니다");
        case Where::option:
            if (key_ == "id") {
                if (v.kind == Value::Kind::text || v.kind == Value::Kind::number) {
                    option_.id = v.text;
                    hasId_ = true;
                } else {
                    daysProblem_ = "\"id\"가 글자나 수가 아닙니다";
                }
            } else if (key_ == "days" && v.kind != Value::Kind::none) {
                daysProblem_ = "\"days\"가 목록이 아닙니다";
            }
            break;
        case Where::days:
            pending_.emplace_back();
            pending_.back().problem = "날의 기록이 객체가 아닙니다";
            break;
        case Where::day:
            dayMember(pending_.back(), v);
            break;
        }
        return true;
    }

    void dayMember(PendingDay& pending, const Value& v) {
        if (!pending.problem.empty())
            return;
        if (key_ == "date") {
            if (v.kind != Value::Kind::text) {
                pending.problem = "\"date\"가 글자가 아닙니다";
                return;
            }
            pending.date = v.text;
            pending.hasDate = true;
            if (const std::optional<std::int32_t> day = parseDay(v.text))
                pending.day.day = *day;
            else
                pending.problem = "날짜 \"" + v.text + "\"가 YYYY-MM-DD 형식의 날짜가 아닙니다";
        } else if (key_ == "sold" || key_ == "cancelled" || key_ == "returned") {
            double* target = key_ == "sold"        ? &pending.day.sold
                             : key_ == "cancelled" ? &pending.day.cancelled
                                                   : &pending.day.returned;
            if (v.kind == Value::Kind::none)
                *target = 0;
            else if (v.kind == Value::Kind::number && v.number >= 0 && v.number < 1e9)
                *target = v.number;
            else
                pending.problem = "\"" + key_ + "\"가 0 이상의 수가 아닙니다";
        } else if (key_ == "inStock") {
            if (v.kind == Value::Kind::none)
                pending.day.inStock = true;
            else if (v.kind == Value::Kind::flag)
                pending.day.inStock = v.flag;
            else
                pending.problem = "\"inStock\"이 true나 false가 아닙니다";
        }
    }

    std::string optionName() const { return std::to_string(options.size() + 1) + "번째 옵션"; }

    void finishOption() {
        const std::string name = hasId_ ? "옵션 \"" + option_.id + "\"" : optionName() + "(id 없음)";
        if (!hasId_)
            throw SeriesFileError(name + "에 \"id\"가 없습니다");
        if (!daysProblem_.empty())
            throw SeriesFileError(name + ": " + daysProblem_);
        option_.days.reserve(pending_.size());
        for (std::size_t i = 0; i < pending_.size(); ++i) {
            const PendingDay& pending = pending_[i];
            const std::string where =
                name + ", " + (pending.hasDate ? pending.date : std::to_string(i + 1) + "번째 날");
            if (!pending.problem.empty())
                throw SeriesFileError(where + ": " + pending.problem);
            if (!pending.hasDate)
                throw SeriesFileError(where + ": \"date\"가 없습니다");
            if (!option_.days.empty() && pending.day.day != option_.days.back().day + 1)
                throw SeriesFileError(where + ": 앞의 날 " + formatDay(option_.days.back().day) +
                                      " 바로 다음 날이 아닙니다 (날짜는 하루씩 빠짐없이 이어져야 합니다)");
            option_.days.push_back(pending.day);
        }
        options.push_back(std::move(option_));
    }

    std::vector<Where> stack_;
    int skipping_ = 0;
    std::string key_;
    OptionSeries option_;
    bool hasId_ = false;
    std::vector<PendingDay> pending_;
    std::string daysProblem_;
};

} // namespace

std::vector<OptionSeries> parseSeries(std::string_view text) {
    SeriesReader reader;
    nlohmann::json::sax_parse(text.begin(), text.end(), &reader);
    if (!reader.sawOptions)
        throw SeriesFileError("\"options\" 목록이 없습니다");
    return std::move(reader.options);
}

std::vector<OptionSeries> readSeriesFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw SeriesFileError(path + "을 열 수 없습니다");
    std::ostringstream text;
    text << file.rdbuf();
    if (!file.good() && !file.eof())
        throw SeriesFileError(path + "을 읽을 수 없습니다");
    return parseSeries(text.str());
}

} // namespace zorv::forecast
