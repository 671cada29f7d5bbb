#pragma once

#include "methods.h"

#include <string>

// What the reorder plan needs of one option: how many units the coming days should take, and how sure
// that is.
namespace zorv::forecast {

struct OptionForecast {
    std::string method;       // the method chosen from the option's backtest
    double expectedUnits = 0; // over the horizon
    double unitsPerWeek = 0;  // the same as a weekly rate
    double safetyStock = 0;   // units to hold beyond expectedUnits for the service level
    // The typical miss of a 7-day total, in units (the root mean square of the chosen forecasts' misses
    // over the backtest windows, each chosen without looking at its own window). When no window had 4
    // observed days, the spread of a Poisson count with the weekly rate stands in, and errorWindows is 0.
    double errorPerWeek = 0;
    int errorWindows = 0;
};

// The standard normal quantile: z such that P(Z ≤ z) = probability, for 0 < probability < 1.
double normalQuantile(double probability);

// serviceLevel is clamped to [0.5, 0.999]; the safety stock is z(serviceLevel) × errorPerWeek ×
// sqrt(horizonDays / 7).
OptionForecast forecastOption(const OptionSeries& series, int horizonDays, double serviceLevel = 0.9);

} // namespace zorv::forecast
