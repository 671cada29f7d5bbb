#include "util/iso_time.h"

#include <chrono>
#include <cstdio>

namespace zorv::server::isotime {

namespace {

constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kKoreaOffsetMs = 9 * 3'600'000;

bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
    if (pos + n > s.size())
        return false;
    int v = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}

unsigned daysInMonth(int y, unsigned m) {
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

void civilFromDays(std::int64_t z, int& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t yy = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(yy + (m <= 2));
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

} // namespace

std::int64_t daysFromCivil(int y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::optional<std::int64_t> parse(std::string_view s) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    if (!digits(s, 0, 4, y) || s.size() < 10 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
        !digits(s, 8, 2, d))
        return std::nullopt;
    if (y < 1900 || y > 9999 || mo < 1 || mo > 12 || d < 1 || static_cast<unsigned>(d) > daysInMonth(y, mo))
        return std::nullopt;
    std::size_t pos = 10;
    std::int64_t millis = 0;
    std::int64_t offsetMinutes = 0;
    if (pos < s.size()) {
        if (s[pos] != 'T' && s[pos] != 't' && s[pos] != ' ')
            return std::nullopt;
        if (!digits(s, pos + 1, 2, h) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
            !digits(s, pos + 4, 2, mi))
            return std::nullopt;
        pos += 6;
        if (pos < s.size() && s[pos] == ':') {
            if (!digits(s, pos + 1, 2, sec))
                return std::nullopt;
            pos += 3;
            if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
                ++pos;
                const std::size_t start = pos;
                int scale = 100;
                while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
                    millis += (s[pos] - '0') * scale;
                    scale /= 10;
                    ++pos;
                }
                if (pos == start || pos - start > 9)
                    return std::nullopt;
            }
        }
        if (h > 23 || mi > 59 || sec > 59)
            return std::nullopt;
        if (pos < s.size()) {
            if ((s[pos] == 'Z' || s[pos] == 'z') && pos + 1 == s.size()) {
                pos += 1;
            } else if (s[pos] == '+' || s[pos] == '-') {
                const int sign = s[pos] == '-' ? -1 : 1;
                int oh = 0, om = 0;
                if (!digits(s, pos + 1, 2, oh))
                    return std::nullopt;
                std::size_t p = pos + 3;
                if (p < s.size() && s[p] == ':')
                    ++p;
                if (p < s.size()) {
                    if (!digits(s, p, 2, om))
                        return std::nullopt;
                    p += 2;
                }
                if (p != s.size() || oh > 23 || om > 59)
                    return std::nullopt;
                offsetMinutes = sign * (oh * 60 + om);
                pos = p;
            } else {
                return std::nullopt;
            }
        }
    }
    if (pos != s.size())
        return std::nullopt;
    const std::int64_t days = daysFromCivil(y, mo, d);
    return days * kDayMs + (h * 3600LL + mi * 60LL + sec) * 1000 + millis - offsetMinutes * 60'000;
}

std::string format(std::int64_t ms) {
    const std::int64_t days = floorDiv(ms, kDayMs);
    std::int64_t rest = ms - days * kDayMs;
    int y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    const int h = static_cast<int>(rest / 3'600'000);
    rest %= 3'600'000;
    const int mi = static_cast<int>(rest / 60'000);
    rest %= 60'000;
    char out[32];
    std::snprintf(out, sizeof out, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", y, m, d, h, mi,
                  static_cast<int>(rest / 1000), static_cast<int>(rest % 1000));
    return out;
}

std::int64_t koreanDayNumber(std::int64_t ms) {
    return floorDiv(ms + kKoreaOffsetMs, kDayMs);
}

std::string koreanDay(std::int64_t ms) {
    int y;
    unsigned m, d;
    civilFromDays(floorDiv(ms + kKoreaOffsetMs, kDayMs), y, m, d);
    char out[16];
    std::snprintf(out, sizeof out, "%04d-%02u-%02u", y, m, d);
    return out;
}

std::int64_t nowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace zorv::server::isotime
