#pragma once

#include "methods.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

// How well a method would have done: forecasts made at past origins, scored on the days that followed.
namespace zorv::forecast {

inline constexpr int windowDays = 7;
inline constexpr int evaluationWindows = 8;
// A window is scored only when, before its origin, the option has this many observed days from its first
// sale on (and those days vary, so that the scale is not 0).
inline constexpr int minimumHistoryDays = 14;

// The scale of squared errors at an origin: the mean squared difference between consecutive observed days
// before it, from the first day with a sale. 0 when there is no such difference or when fewer than
// minimumHistoryDays observed days lie there.
double errorScale(const NetDemand& net, std::size_t origin);

// One forecast from one origin against the observed days that followed.
struct WindowScore {
    std::size_t origin = 0;
    int days = 0;                // observed days in the window
    double error = 0;            // Σ forecast − actual over them
    double squared = 0;          // Σ (forecast − actual)²
    double scale = 0;            // errorScale at the origin
    std::optional<double> rmsse; // sqrt(squared / days / scale), when the scale and days allow
};
WindowScore scoreWindow(const NetDemand& net, std::size_t origin, std::span<const double> forecast,
                        double scale);

inline constexpr Method fallbackMethod = Method::tsb;

struct OptionBacktest {
    // Origins of the evaluation windows, oldest first: every 7 days over the last 8 weeks.
    std::vector<std::size_t> origins;
    // Per method (allMethods' order), one score per evaluation window.
    std::array<std::vector<WindowScore>, allMethods.size()> methods;
    // The method chosen at each evaluation origin from the windows that ended before it, and its score.
    std::vector<Method> chosenAt;
    std::vector<WindowScore> chosen;
    // The method for the days after the history, chosen from the evaluation windows.
    Method chosenNow = fallbackMethod;
};

// sqrt(Σ (squared / scale) / Σ days) over the scored windows: the RMSSE of the windows taken together.
// Nothing when none is scored.
std::optional<double> pooledRmsse(std::span<const WindowScore> windows);

// The method for the days from origin on, from the up to 8 latest windows that ended before it (scores[m]
// holds method m's windows, oldest first, the same origins for every method): the fallback, unless other
// methods beat it clearly over those windows (see below); then the one of those with the lowest pooled
// RMSSE. The fallback when no window is scored.
//
// Pooled, not the mean of each window's RMSSE: for an option that sells a unit now and then most windows
// are all zeros, a root taken per window rewards whatever forecast is lowest there, and the choice would
// go to "the last day sold nothing, so nothing will sell" — a plan that never reorders. "Clearly": the
// paired differences of squared RMSSE against the fallback, window by window, have a t statistic below −2
// over at least 3 windows. Most options sell too little for their methods to differ by more than chance
// in 8 weeks, and a choice that follows chance does worse than keeping one sound method.
Method chooseMethod(const std::array<std::vector<WindowScore>, allMethods.size()>& scores,
                    std::size_t origin);

OptionBacktest backtest(const OptionHistory& history);

} // namespace zorv::forecast
