#include "backtest.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zorv::forecast {

double errorScale(const NetDemand& net, std::size_t origin) {
    origin = std::min(origin, net.size());
    std::size_t t = 0;
    while (t < origin && !(net[t] && *net[t] > 0))
        ++t;
    double squares = 0;
    int days = 0;
    int steps = 0;
    std::optional<double> previous;
    for (; t < origin; ++t) {
        if (!net[t])
            continue;
        ++days;
        if (previous) {
            squares += (*net[t] - *previous) * (*net[t] - *previous);
            ++steps;
        }
        previous = net[t];
    }
    if (days < minimumHistoryDays || steps == 0)
        return 0;
    return squares / steps;
}

WindowScore scoreWindow(const NetDemand& net, std::size_t origin, std::span<const double> forecast,
                        double scale) {
    WindowScore score;
    score.origin = origin;
    for (std::size_t j = 0; j < forecast.size() && origin + j < net.size(); ++j) {
        if (!net[origin + j])
            continue;
        const double error = forecast[j] - *net[origin + j];
        ++score.days;
        score.error += error;
        score.squared += error * error;
    }
    score.scale = scale;
    if (scale > 0 && score.days > 0)
        score.rmsse = std::sqrt(score.squared / score.days / scale);
    return score;
}

std::optional<double> pooledRmsse(std::span<const WindowScore> windows) {
    double scaled = 0;
    int days = 0;
    for (const WindowScore& window : windows) {
        if (!window.rmsse)
            continue;
        scaled += window.squared / window.scale;
        days += window.days;
    }
    if (days == 0)
        return std::nullopt;
    return std::sqrt(scaled / days);
}

namespace {

// Whether `candidate` beat `base` window by window, not only on the whole: the paired differences of
// their squared RMSSE have a t statistic below −2 over at least 3 windows.
bool clearlyBetter(std::span<const WindowScore> candidate, std::span<const WindowScore> base) {
    double sum = 0;
    double squares = 0;
    int windows = 0;
    for (std::size_t w = 0; w < candidate.size(); ++w) {
        if (!candidate[w].rmsse)
            continue;
        const double difference =
            (candidate[w].squared - base[w].squared) / candidate[w].scale / candidate[w].days;
        sum += difference;
        squares += difference * difference;
        ++windows;
    }
    if (windows < 3)
        return false;
    const double mean = sum / windows;
    const double variance = std::max(0.0, (squares - windows * mean * mean) / (windows - 1));
    if (variance == 0)
        return mean < 0;
    return mean / std::sqrt(variance / windows) < -2;
}

} // namespace

Method chooseMethod(const std::array<std::vector<WindowScore>, allMethods.size()>& scores,
                    std::size_t origin) {
    // Every method has the same windows; those that ended before origin, the latest 8 of them.
    const std::vector<WindowScore>& base = scores[methodIndex(fallbackMethod)];
    std::size_t end = base.size();
    while (end > 0 && base[end - 1].origin + windowDays > origin)
        --end;
    const std::size_t begin = end > evaluationWindows ? end - evaluationWindows : 0;
    const auto latest = [&](const std::vector<WindowScore>& windows) {
        return std::span(windows).subspan(begin, end - begin);
    };
    std::optional<double> bestFigure = pooledRmsse(latest(base));
    if (!bestFigure)
        return fallbackMethod;
    Method best = fallbackMethod;
    for (std::size_t m = 0; m < allMethods.size(); ++m) {
        if (allMethods[m] == fallbackMethod || scores[m].size() != base.size() ||
            !clearlyBetter(latest(scores[m]), latest(base)))
            continue;
        const std::optional<double> figure = pooledRmsse(latest(scores[m]));
        if (figure && *figure < *bestFigure) {
            bestFigure = figure;
            best = allMethods[m];
        }
    }
    return best;
}

OptionBacktest backtest(const OptionHistory& history) {
    OptionBacktest result;
    const NetDemand& net = history.net();
    const std::size_t n = history.size();
    // Every weekly window of the last 16 weeks is forecast: the latest 8 are scored, and each of them is
    // chosen for from the 8 before it.
    std::array<std::vector<WindowScore>, allMethods.size()> windows;
    std::array<double, windowDays> forecast{};
    for (int back = 2 * evaluationWindows; back >= 1; --back) {
        if (n < static_cast<std::size_t>(back * windowDays) + 1)
            continue;
        const std::size_t origin = n - static_cast<std::size_t>(back * windowDays);
        const double scale = errorScale(net, origin);
        for (std::size_t m = 0; m < allMethods.size(); ++m) {
            history.forecastInto(allMethods[m], origin, forecast);
            windows[m].push_back(scoreWindow(net, origin, forecast, scale));
        }
    }
    const std::size_t all = windows[0].size();
    const std::size_t first = all > evaluationWindows ? all - evaluationWindows : 0;
    for (std::size_t w = first; w < all; ++w) {
        const std::size_t origin = windows[0][w].origin;
        result.origins.push_back(origin);
        for (std::size_t m = 0; m < allMethods.size(); ++m)
            result.methods[m].push_back(windows[m][w]);
        const Method chosen = chooseMethod(windows, origin);
        result.chosenAt.push_back(chosen);
        result.chosen.push_back(windows[methodIndex(chosen)][w]);
    }
    result.chosenNow = chooseMethod(windows, n);
    return result;
}

} // namespace zorv::forecast
