// The reorder plan's forecasts for a seller's every option, timed on one core: each option's backtest,
// choice of method and forecast with its safety stock.
//   forecast_plan FILE.json [--horizon DAYS] [--rounds N]
// FILE as bench/make-forecast-fixture writes it (6,700 options × 180 days for the plan's figure).
// Prints the time of reading the file and the best and median time of the plan over N rounds.

#include "forecast_input.h"
#include "guarded_main.h"
#include <forecast/plan.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

using namespace zorv::forecast;

namespace {

double processorMillis() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

int run(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: forecast_plan FILE.json [--horizon DAYS] [--rounds N]\n");
        return 2;
    }
    int horizon = 14;
    int rounds = 5;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--horizon")
            horizon = std::atoi(argv[i + 1]);
        else if (flag == "--rounds")
            rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    const double readStart = processorMillis();
    const std::optional<std::vector<OptionSeries>> read = readSeriesArgument(argv[1]);
    if (!read)
        return 2;
    const std::vector<OptionSeries>& options = *read;
    std::size_t days = 0;
    for (const OptionSeries& option : options)
        days += option.days.size();
    std::printf("read %zu options, %zu days in %.0f ms\n", options.size(), days,
                processorMillis() - readStart);

    std::vector<double> times;
    double units = 0;
    double safety = 0;
    for (int round = 0; round < rounds; ++round) {
        units = 0;
        safety = 0;
        const double start = processorMillis();
        for (const OptionSeries& option : options) {
            const OptionForecast plan = forecastOption(option, horizon);
            units += plan.expectedUnits;
            safety += plan.safetyStock;
        }
        times.push_back(processorMillis() - start);
    }
    std::sort(times.begin(), times.end());
    std::printf(
        "plan of %zu options, %d days ahead: best %.1f ms, median %.1f ms (processor time, %d rounds); "
        "%.0f units expected, %.0f units of safety stock\n",
        options.size(), horizon, times.front(), times[times.size() / 2], rounds, units, safety);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return guardedMain(run, argc, argv);
}
