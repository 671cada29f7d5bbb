// Scores every forecast method on a series file by rolling origins (every 7 days over each option's last
// 8 weeks, 7 days ahead), and the per-option choice among them made without seeing the window it is
// scored on.
//   forecast_backtest FILE.json
// Prints a line of counts starting with "#", then "method NAME rmsse X bias Y" per method: X the mean
// over the evaluated options of their mean RMSSE, Y the mean of forecast − actual per scored day.
// A file that cannot be read ends with its reason and exit code 2.

#include "forecast_input.h"
#include "guarded_main.h"
#include <forecast/backtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace zorv::forecast;

namespace {

struct Totals {
    double rmsseSum = 0; // of the options' means
    double errorSum = 0;
    long days = 0;

    void add(const std::vector<WindowScore>& windows) {
        double sum = 0;
        int scored = 0;
        for (const WindowScore& window : windows) {
            if (!window.rmsse)
                continue;
            sum += *window.rmsse;
            ++scored;
            errorSum += window.error;
            days += window.days;
        }
        if (scored > 0)
            rmsseSum += sum / scored;
    }
};

int run(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: forecast_backtest FILE.json\n");
        return 2;
    }
    const std::optional<std::vector<OptionSeries>> read = readSeriesArgument(argv[1]);
    if (!read)
        return 2;
    const std::vector<OptionSeries>& options = *read;
    std::vector<Totals> totals(allMethods.size() + 1);
    std::vector<int> chosenNow(allMethods.size());
    long evaluated = 0;
    long windows = 0;
    for (const OptionSeries& option : options) {
        const OptionBacktest tested = backtest(OptionHistory(option));
        ++chosenNow[static_cast<std::size_t>(tested.chosenNow)];
        int scored = 0;
        for (const WindowScore& window : tested.chosen)
            scored += window.rmsse ? 1 : 0;
        if (scored == 0)
            continue;
        ++evaluated;
        windows += scored;
        for (std::size_t m = 0; m < allMethods.size(); ++m)
            totals[m].add(tested.methods[m]);
        totals.back().add(tested.chosen);
    }
    std::printf("# options read %zu, evaluated %ld, windows scored %ld; chosen for the next days:",
                options.size(), evaluated, windows);
    for (std::size_t m = 0; m < allMethods.size(); ++m)
        std::printf(" %s %d", std::string(methodName(allMethods[m])).c_str(), chosenNow[m]);
    std::printf("\n");
    for (std::size_t m = 0; m <= allMethods.size(); ++m) {
        const std::string name = m < allMethods.size() ? std::string(methodName(allMethods[m])) : "chosen";
        const double rmsse = evaluated > 0 ? totals[m].rmsseSum / static_cast<double>(evaluated) : 0.0;
        const double bias =
            totals[m].days > 0 ? totals[m].errorSum / static_cast<double>(totals[m].days) : 0.0;
        std::printf("method %s rmsse %.3f bias %.3f\n", name.c_str(), rmsse, bias);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return guardedMain(run, argc, argv);
}
