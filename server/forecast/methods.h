#pragma once

#include "demand.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// Forecasts of one option's daily demand from any day of its history. Every method sees only the days
// before its origin; a day out of stock is missing, and the methods pass over it (a level is not
// updated, an average does not count it) instead of reading it as a day nobody wanted the option.
namespace zorv::forecast {

// Units wanted per day: sold − cancelled − returned, never below 0; empty on a day out of stock.
using NetDemand = std::vector<std::optional<double>>;
NetDemand netDemand(const OptionSeries& series);

enum class Method {
    // Regression over the last 60 days of units ordered (cancels counted, days out of stock as 0), half
    // of its positive next-7-day terms plus half of the last 7 days, spread evenly per day: the method
    // the sales screen's recommendation uses, kept as the baseline.
    part,
    naive,  // the last observed day
    snaive, // the same weekday a week before (the week before that when it was out of stock)
    ma28,   // the mean of the last 28 observed days
    // Simple exponential smoothing; of the weights 0.05, 0.1, 0.2, 0.3 and 0.5 the one whose one-step
    // errors before the origin were smallest.
    ses,
    // Teunter–Syntetos–Babai: chance of a sale (weight 0.05, 0.1 or 0.2) × size of a sale (0.1, 0.2 or
    // 0.4), each smoothed; the pair picked as for ses. A day without a sale lowers the chance at once,
    // so a dying option's forecast fades instead of waiting for the next sale as Croston's would.
    tsb,
    // A weekday profile (each weekday's mean over the last 8 weeks against the mean of all, pulled towards
    // 1) × the mean of the last 28 observed days divided by it; without a weekday effect, ma28.
    weekly,
};
inline constexpr std::array<Method, 7> allMethods{Method::part, Method::naive, Method::snaive, Method::ma28,
                                                  Method::ses,  Method::tsb,   Method::weekly};
std::string_view methodName(Method method);
constexpr std::size_t methodIndex(Method method) {
    return static_cast<std::size_t>(method);
}

// One option's history, prepared once so that forecasts from many origins cost little.
class OptionHistory {
public:
    explicit OptionHistory(const OptionSeries& series);

    std::size_t size() const { return net_.size(); }
    const NetDemand& net() const { return net_; }

    // The `horizon` days from `origin` on (days [0, origin) are the history); origin ≤ size().
    std::vector<double> forecast(Method method, std::size_t origin, int horizon) const;
    void forecastInto(Method method, std::size_t origin, std::span<double> out) const;

    // Whether the 8 weeks before origin show a weekday effect (a one-way analysis of variance of the
    // observed days by weekday, F above 2.4 — about the 5 % point for 6 and 21 to 49 degrees of
    // freedom — with at least 28 observed days, 2 of each weekday, and 14 units).
    bool weeklyPattern(std::size_t origin) const;

    // Smoothing runs over the whole history, one per weight (or pair of weights): before each day, the
    // forecast it would make and the squared one-step errors so far.
    struct Path {
        std::vector<double> forecast;
        std::vector<double> squaredError;
    };

private:
    std::size_t observedCount(std::size_t origin) const;
    double recentMean(std::size_t origin, std::size_t count) const;
    double smoothed(const std::vector<Path>& paths, std::size_t origin) const;
    std::optional<std::array<double, 7>> weekdayProfile(std::size_t origin) const;
    void screenRegression(std::size_t origin, std::span<double> out) const;
    void seasonalNaive(std::size_t origin, std::span<double> out) const;
    void weekly(std::size_t origin, std::span<double> out) const;

    NetDemand net_;
    std::vector<double> ordered_;
    std::vector<std::size_t> observed_; // indexes of the days in stock, oldest first
    std::vector<Path> ses_;
    std::vector<Path> tsb_;
};

} // namespace zorv::forecast
