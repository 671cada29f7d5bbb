#include "methods.h"

#include <algorithm>
#include <cmath>

namespace zorv::forecast {

namespace {

constexpr double sesWeights[] = {0.05, 0.1, 0.2, 0.3, 0.5};
struct TsbWeights {
    double size;
    double chance;
};
constexpr TsbWeights tsbWeights[] = {{0.1, 0.05}, {0.1, 0.1},  {0.1, 0.2}, {0.2, 0.05}, {0.2, 0.1},
                                     {0.2, 0.2},  {0.4, 0.05}, {0.4, 0.1}, {0.4, 0.2}};

// The first observations are averaged (weight 1/k for the k-th) until the smoothing weight is larger, so
// a path starts from no guess of its own and never from a later day.
double startingWeight(double weight, int seen) {
    return std::max(weight, 1.0 / seen);
}

// Runs a smoother over the whole history, recording before each day its forecast and its squared
// one-step errors so far; a day out of stock is passed over.
template <typename Smoother> OptionHistory::Path smoothingPath(const NetDemand& net, Smoother smoother) {
    OptionHistory::Path path;
    path.forecast.resize(net.size() + 1);
    path.squaredError.resize(net.size() + 1);
    double errors = 0;
    int seen = 0;
    for (std::size_t t = 0; t < net.size(); ++t) {
        const double forecast = smoother.forecast();
        path.forecast[t] = forecast;
        path.squaredError[t] = errors;
        if (!net[t])
            continue;
        const double y = *net[t];
        if (seen > 0)
            errors += (y - forecast) * (y - forecast);
        smoother.update(y, ++seen);
    }
    path.forecast[net.size()] = smoother.forecast();
    path.squaredError[net.size()] = errors;
    return path;
}

struct Ses {
    double weight;
    double level = 0;

    double forecast() const { return level; }
    void update(double y, int seen) { level += startingWeight(weight, seen) * (y - level); }
};

struct Tsb {
    TsbWeights weights;
    double chance = 0;
    double size = 0;
    int sales = 0;

    double forecast() const { return chance * size; }
    void update(double y, int seen) {
        chance += startingWeight(weights.chance, seen) * ((y > 0 ? 1.0 : 0.0) - chance);
        if (y > 0)
            size += startingWeight(weights.size, ++sales) * (y - size);
    }
};

} // namespace

NetDemand netDemand(const OptionSeries& series) {
    NetDemand net;
    net.reserve(series.days.size());
    for (const DemandDay& day : series.days) {
        if (day.inStock)
            net.emplace_back(std::max(0.0, day.sold - day.cancelled - day.returned));
        else
            net.emplace_back(std::nullopt);
    }
    return net;
}

std::string_view methodName(Method method) {
    // In allMethods' order, as the file's lines and the plan name them.
    static constexpr std::array<std::string_view, allMethods.size()> names{"part", "naive", "snaive", "ma28",
                                                                           "ses",  "tsb",   "weekly"};
    return names[methodIndex(method)];
}

OptionHistory::OptionHistory(const OptionSeries& series)
    : net_(netDemand(series)) {
    ordered_.reserve(series.days.size());
    for (const DemandDay& day : series.days)
        ordered_.push_back(day.inStock ? std::max(0.0, day.sold) : 0.0);
    for (std::size_t t = 0; t < net_.size(); ++t)
        if (net_[t])
            observed_.push_back(t);
    for (double weight : sesWeights)
        ses_.push_back(smoothingPath(net_, Ses{weight}));
    for (TsbWeights weights : tsbWeights)
        tsb_.push_back(smoothingPath(net_, Tsb{weights}));
}

std::vector<double> OptionHistory::forecast(Method method, std::size_t origin, int horizon) const {
    std::vector<double> out(static_cast<std::size_t>(std::max(horizon, 0)));
    forecastInto(method, origin, out);
    return out;
}

void OptionHistory::forecastInto(Method method, std::size_t origin, std::span<double> out) const {
    origin = std::min(origin, size());
    double flat = 0;
    switch (method) {
    case Method::part:
        screenRegression(origin, out);
        return;
    case Method::snaive:
        seasonalNaive(origin, out);
        return;
    case Method::weekly:
        weekly(origin, out);
        return;
    case Method::naive: {
        const std::size_t seen = observedCount(origin);
        flat = seen == 0 ? 0.0 : *net_[observed_[seen - 1]];
        break;
    }
    case Method::ma28:
        flat = recentMean(origin, 28);
        break;
    case Method::ses:
        flat = smoothed(ses_, origin);
        break;
    case Method::tsb:
        flat = smoothed(tsb_, origin);
        break;
    }
    std::fill(out.begin(), out.end(), flat);
}

std::size_t OptionHistory::observedCount(std::size_t origin) const {
    return static_cast<std::size_t>(std::lower_bound(observed_.begin(), observed_.end(), origin) -
                                    observed_.begin());
}

double OptionHistory::recentMean(std::size_t origin, std::size_t count) const {
    const std::size_t seen = observedCount(origin);
    const std::size_t first = seen > count ? seen - count : 0;
    if (seen == first)
        return 0;
    double sum = 0;
    for (std::size_t k = first; k < seen; ++k)
        sum += *net_[observed_[k]];
    return sum / static_cast<double>(seen - first);
}

// The weight whose one-step errors before origin were smallest; the first of equals.
double OptionHistory::smoothed(const std::vector<Path>& paths, std::size_t origin) const {
    const Path* best = &paths.front();
    for (const Path& path : paths)
        if (path.squaredError[origin] < best->squaredError[origin])
            best = &path;
    return best->forecast[origin];
}

void OptionHistory::screenRegression(std::size_t origin, std::span<double> out) const {
    // x = 0…59 over the 60 days before origin, x = 59 the last of them; days before the option's first
    // are 0, as a product without orders then.
    constexpr int points = 60;
    double sx = 0, sy = 0, sxy = 0, sxx = 0;
    for (int x = 0; x < points; ++x) {
        const long t = static_cast<long>(origin) - points + x;
        const double y = t >= 0 ? ordered_[static_cast<std::size_t>(t)] : 0.0;
        sx += x;
        sy += y;
        sxy += x * y;
        sxx += static_cast<double>(x) * x;
    }
    const double denominator = points * sxx - sx * sx;
    const double slope = denominator == 0 ? 0.0 : (points * sxy - sx * sy) / denominator;
    const double intercept = (sy - slope * sx) / points;
    double ahead = 0;
    for (int k = 1; k <= 7; ++k)
        ahead += std::max(0.0, intercept + slope * (points - 1 + k));
    double recent = 0;
    for (std::size_t t = origin >= 7 ? origin - 7 : 0; t < origin; ++t)
        recent += ordered_[t];
    std::fill(out.begin(), out.end(), (0.5 * ahead + 0.5 * recent) / 7.0);
}

void OptionHistory::seasonalNaive(std::size_t origin, std::span<double> out) const {
    const std::size_t seen = observedCount(origin);
    const double last = seen == 0 ? 0.0 : *net_[observed_[seen - 1]];
    for (std::size_t j = 0; j < out.size(); ++j) {
        // The latest day before origin that falls on the same weekday.
        long t = static_cast<long>(origin + j) - 7;
        while (t >= static_cast<long>(origin))
            t -= 7;
        while (t >= 0 && !net_[static_cast<std::size_t>(t)])
            t -= 7;
        out[j] = t >= 0 ? *net_[static_cast<std::size_t>(t)] : last;
    }
}

bool OptionHistory::weeklyPattern(std::size_t origin) const {
    return weekdayProfile(origin).has_value();
}

std::optional<std::array<double, 7>> OptionHistory::weekdayProfile(std::size_t origin) const {
    const std::size_t from = origin > 56 ? origin - 56 : 0;
    std::array<double, 7> sum{};
    std::array<double, 7> squares{};
    std::array<int, 7> count{};
    for (std::size_t t = from; t < origin; ++t) {
        if (!net_[t])
            continue;
        const double y = *net_[t];
        sum[t % 7] += y;
        squares[t % 7] += y * y;
        ++count[t % 7];
    }
    double total = 0;
    int days = 0;
    for (int w = 0; w < 7; ++w) {
        if (count[w] < 2)
            return std::nullopt;
        total += sum[w];
        days += count[w];
    }
    if (days < 28 || total < 14)
        return std::nullopt;
    const double mean = total / days;
    double between = 0;
    double within = 0;
    for (int w = 0; w < 7; ++w) {
        const double groupMean = sum[w] / count[w];
        between += count[w] * (groupMean - mean) * (groupMean - mean);
        within += squares[w] - count[w] * groupMean * groupMean;
    }
    // Within-weekday variation of zero with a difference between weekdays is as clear as a pattern gets.
    const double f =
        within <= 1e-12 ? (between > 1e-12 ? INFINITY : 0.0) : (between / 6) / (within / (days - 7));
    if (!(f > 2.4))
        return std::nullopt;
    // Each weekday's share is pulled towards the mean by two days' worth of it, so one odd week moves it
    // less.
    constexpr double prior = 2;
    std::array<double, 7> profile{};
    for (int w = 0; w < 7; ++w)
        profile[w] = (sum[w] + prior * mean) / (count[w] + prior) / mean;
    return profile;
}

void OptionHistory::weekly(std::size_t origin, std::span<double> out) const {
    const std::optional<std::array<double, 7>> profile = weekdayProfile(origin);
    if (!profile) {
        std::fill(out.begin(), out.end(), recentMean(origin, 28));
        return;
    }
    const std::size_t seen = observedCount(origin);
    const std::size_t first = seen > 28 ? seen - 28 : 0;
    double level = 0;
    for (std::size_t k = first; k < seen; ++k)
        level += *net_[observed_[k]] / (*profile)[observed_[k] % 7];
    level /= static_cast<double>(seen - first);
    for (std::size_t j = 0; j < out.size(); ++j)
        out[j] = level * (*profile)[(origin + j) % 7];
}

} // namespace zorv::forecast
