#include "plan.h"

#include "backtest.h"

#include <algorithm>
#include <cmath>

namespace zorv::forecast {

double normalQuantile(double probability) {
    // Bisection on the distribution function: 0.5·erfc(−z/√2) is exact in the standard library and
    // 60 halvings of [−10, 10] are far below any figure shown.
    double low = -10;
    double high = 10;
    for (int step = 0; step < 60; ++step) {
        const double mid = 0.5 * (low + high);
        if (0.5 * std::erfc(-mid / std::sqrt(2.0)) < probability)
            low = mid;
        else
            high = mid;
    }
    return 0.5 * (low + high);
}

OptionForecast forecastOption(const OptionSeries& series, int horizonDays, double serviceLevel) {
    const int horizon = std::max(horizonDays, 1);
    const OptionHistory history(series);
    const OptionBacktest tested = backtest(history);
    OptionForecast result;
    result.method = std::string(methodName(tested.chosenNow));
    for (double units : history.forecast(tested.chosenNow, history.size(), horizon))
        result.expectedUnits += units;
    result.unitsPerWeek = result.expectedUnits * windowDays / horizon;

    // A window with a few days out of stock still tells the miss per day; fewer than 4 days tell too little.
    double squares = 0;
    for (const WindowScore& window : tested.chosen) {
        if (window.days < 4)
            continue;
        const double weekly = window.error * windowDays / window.days;
        squares += weekly * weekly;
        ++result.errorWindows;
    }
    result.errorPerWeek =
        result.errorWindows > 0 ? std::sqrt(squares / result.errorWindows) : std::sqrt(result.unitsPerWeek);
    const double z = normalQuantile(std::clamp(serviceLevel, 0.5, 0.999));
    result.safetyStock = z * result.errorPerWeek * std::sqrt(static_cast<double>(horizon) / windowDays);
    return result;
}

} // namespace zorv::forecast
