// The demand forecast without the store: net demand, each method on series small enough to work out by
// hand, the error measures, which days each backtest origin sees and scores, the choice of method made
// only from earlier windows, the reorder plan's figures and the series file's refusals.

#include <forecast/backtest.h>
#include <forecast/methods.h>
#include <forecast/plan.h>
#include <forecast/series_file.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace fc = zorv::forecast;

namespace {

constexpr double out = -1; // a day out of stock in the compact series below

// Days from 2026-03-01 on; a negative value is a day out of stock, any other the units sold.
fc::OptionSeries series(const std::vector<double>& units) {
    fc::OptionSeries s{"A", {}};
    const std::int32_t first = *fc::parseDay("2026-03-01");
    for (std::size_t i = 0; i < units.size(); ++i) {
        fc::DemandDay d;
        d.day = first + static_cast<std::int32_t>(i);
        d.inStock = units[i] >= 0;
        d.sold = units[i] >= 0 ? units[i] : 0;
        s.days.push_back(d);
    }
    return s;
}

std::vector<double> repeat(const std::vector<double>& week, int times) {
    std::vector<double> all;
    for (int i = 0; i < times; ++i)
        all.insert(all.end(), week.begin(), week.end());
    return all;
}

std::string rowName(std::size_t index) {
    return "row" + std::to_string(index);
}

} // namespace

// --- net demand ---------------------------------------------------------------------------------------

struct NetCase {
    fc::DemandDay day;
    std::optional<double> net;
};

class NetDemand : public ::testing::TestWithParam<NetCase> {};

TEST_P(NetDemand, SubtractsCancelsAndReturnsAndLeavesOutOfStockDaysOut) {
    const NetCase c = GetParam();
    const fc::NetDemand net = fc::netDemand(fc::OptionSeries{"A", {c.day}});
    ASSERT_EQ(net.size(), 1u);
    EXPECT_EQ(net[0], c.net);
}

INSTANTIATE_TEST_SUITE_P(Days, NetDemand,
                         ::testing::Values(NetCase{{0, 5, 1, 1, true}, 3.0}, NetCase{{0, 4, 0, 0, true}, 4.0},
                                           // More taken back than sold that day still wanted nothing.
                                           NetCase{{0, 2, 2, 1, true}, 0.0}, NetCase{{0, 0, 0, 0, true}, 0.0},
                                           // Out of stock: what sold says nothing, a zero included.
                                           NetCase{{0, 3, 0, 0, false}, std::nullopt},
                                           NetCase{{0, 0, 0, 0, false}, std::nullopt}),
                         [](const ::testing::TestParamInfo<NetCase>& info) { return rowName(info.index); });

TEST(NetDemand, ANewOptionHasOnlyItsOwnDays) {
    const fc::NetDemand net = fc::netDemand(series({2, 0, out, 1, 3}));
    EXPECT_EQ(net, (fc::NetDemand{2.0, 0.0, std::nullopt, 1.0, 3.0}));
}

// --- methods ------------------------------------------------------------------------------------------

struct MethodCase {
    fc::Method method;
    std::vector<double> units;
    std::size_t origin;
    std::vector<double> expected;
};

class Methods : public ::testing::TestWithParam<MethodCase> {};

TEST_P(Methods, ForecastFromTheDaysBeforeTheOrigin) {
    const MethodCase c = GetParam();
    const fc::OptionHistory history(series(c.units));
    const std::vector<double> got = history.forecast(c.method, c.origin, static_cast<int>(c.expected.size()));
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t j = 0; j < got.size(); ++j)
        EXPECT_NEAR(got[j], c.expected[j], 1e-4) << fc::methodName(c.method) << " day " << j;
}

INSTANTIATE_TEST_SUITE_P(
    HandWorked, Methods,
    ::testing::Values(
        // The last observed day, passing over a day out of stock; days from the origin on are not seen.
        MethodCase{fc::Method::naive, {1, 2, 3, out, 9}, 4, {3, 3}},
        MethodCase{fc::Method::naive, {}, 0, {0}},
        // Same weekday a week before; a week further back when that day was out of stock; the last
        // observed day when no week before has one.
        MethodCase{fc::Method::snaive,
                   {10, 11, 12, 13, 14, 15, 16, 20, out, 22, 23, 24, 25, out},
                   14,
                   {20, 11, 22, 23, 24, 25, 16, 20}},
        MethodCase{fc::Method::snaive, {out, 5, 6}, 3, {6, 6, 6}},
        // The last 28 observed days: of 1…30 with day 30 out of stock, 2…29.
        MethodCase{fc::Method::ma28,
                   {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                    16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, out},
                   30,
                   {15.5}},
        MethodCase{fc::Method::ma28, {2, out, 4}, 3, {3}},
        // The first observations are averaged: 2, then (2+4)/2, then 3 + (6−3)/3; the missing day
        // changes nothing, and every weight made the same errors, so the smallest is kept.
        MethodCase{fc::Method::ses, {2, 4, out, 6}, 4, {4, 4, 4}},
        MethodCase{fc::Method::ses, {5, 5, 5, 5}, 4, {5}},
        // After a jump the largest weight made the smallest one-step errors, so it is the one used:
        // 0 for ten days, then 5, 7.5, 8.75, 9.375.
        MethodCase{fc::Method::ses, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 10, 10, 10}, 14, {9.375}},
        // Chance of a sale 0, ½, then ½ − ½/3 = ⅓; size 2: ⅔ a day.
        MethodCase{fc::Method::tsb, {0, 2, 0, out}, 4, {2.0 / 3, 2.0 / 3}},
        MethodCase{fc::Method::tsb, {0, 0, 0}, 3, {0}},
        // One unit a day for 60 days: no slope, next 7 days 7, last 7 days 7: 1 a day.
        MethodCase{fc::Method::part, repeat({1}, 60), 60, {1, 1, 1}},
        // Five units on the last day only: slope 0.0082, the positive terms sum to 2.505, the last 7
        // days to 5; (2.505 + 5) / 2 = 3.753 over 7 days.
        MethodCase{fc::Method::part,
                   [] {
                       std::vector<double> u(60, 0);
                       u.back() = 5;
                       return u;
                   }(),
                   60,
                   {0.536105}},
        // Out-of-stock days count as 0 units ordered, and so do the days before the option existed:
        // 53 zeros, then 2, 0, 2, 0, 2, 0, 2 (slope 0.01178).
        MethodCase{fc::Method::part, {2, out, 2, out, 2, out, 2}, 7, {0.835428}}),
    [](const ::testing::TestParamInfo<MethodCase>& info) { return rowName(info.index); });

TEST(Methods, BaselineCountsCancelledUnitsAsOrdered) {
    fc::OptionSeries s = series(repeat({1}, 60));
    for (fc::DemandDay& d : s.days)
        d.cancelled = 1;
    const fc::OptionHistory history(s);
    EXPECT_NEAR(history.forecast(fc::Method::part, 60, 1)[0], 1.0, 1e-9);
    EXPECT_NEAR(history.forecast(fc::Method::ma28, 60, 1)[0], 0.0, 1e-9);
}

TEST(Methods, WeeklyScalesTheLevelByTheWeekdayProfileWhereThereIsOne) {
    // Mondays 7, Sundays 2, other days 1, eight weeks: within a weekday nothing varies, so the pattern is
    // plain. Profile (8·units + 2·2) / 10 / 2: 3, 0.6 (five days), 1. Level: the last 28 days divided by
    // it, (7/3 + 5/0.6 + 2/1) / 7 = 1.8095.
    const fc::OptionHistory history(series(repeat({7, 1, 1, 1, 1, 1, 2}, 8)));
    EXPECT_TRUE(history.weeklyPattern(56));
    const std::vector<double> got = history.forecast(fc::Method::weekly, 56, 7);
    const double level = (7.0 / 3 + 5 / 0.6 + 2.0) / 7;
    const std::vector<double> expected{level * 3,   level * 0.6, level * 0.6, level * 0.6,
                                       level * 0.6, level * 0.6, level * 1};
    for (std::size_t j = 0; j < 7; ++j)
        EXPECT_NEAR(got[j], expected[j], 1e-9) << j;
}

TEST(Methods, WeeklyIsTheRecentMeanWithoutAPattern) {
    // The same units on every weekday, shuffled from week to week.
    const fc::OptionHistory history(
        series({1, 3, 2, 2, 1, 3, 2, 3, 2, 1, 3, 2, 1, 2, 2, 1, 3, 1, 2, 3, 2, 2, 2, 3, 1, 1, 3, 2,
                3, 1, 2, 2, 3, 1, 2, 1, 2, 3, 2, 1, 3, 2, 2, 3, 1, 2, 2, 1, 3, 2, 1, 2, 3, 2, 3, 1}));
    EXPECT_FALSE(history.weeklyPattern(56));
    EXPECT_NEAR(history.forecast(fc::Method::weekly, 56, 1)[0], history.forecast(fc::Method::ma28, 56, 1)[0],
                1e-12);
    // Too little history for a test at all.
    EXPECT_FALSE(fc::OptionHistory(series(repeat({7, 1, 1, 1, 1, 1, 2}, 3))).weeklyPattern(21));
}

// --- error measures -----------------------------------------------------------------------------------

TEST(Accuracy, ScaleAndRmsseOnAHandExample) {
    // Two days before the first sale, then 1, 3, a day out of stock, and twelve days of 1: 14 observed
    // days from the first sale; squared differences 4, 4 (across the missing day) and eleven 0s.
    std::vector<double> units{0, 0, 1, 3, out};
    units.insert(units.end(), 12, 1);
    units.insert(units.end(), {2, out, 0});
    const fc::NetDemand net = fc::netDemand(series(units));
    const std::size_t origin = 17;
    ASSERT_NEAR(fc::errorScale(net, origin), 8.0 / 13, 1e-12);
    // One day fewer is too little history.
    EXPECT_EQ(fc::errorScale(net, origin - 1), 0.0);

    // 1 a day against 2, (out of stock), 0: errors −1 and +1.
    const std::vector<double> forecast{1, 1, 1};
    const fc::WindowScore score = fc::scoreWindow(net, origin, forecast, fc::errorScale(net, origin));
    EXPECT_EQ(score.days, 2);
    EXPECT_NEAR(score.error, 0.0, 1e-12);
    EXPECT_NEAR(score.squared, 2.0, 1e-12);
    ASSERT_TRUE(score.rmsse);
    EXPECT_NEAR(*score.rmsse, std::sqrt(13.0 / 8), 1e-12);

    // A window past the end scores nothing; a scale of 0 gives no RMSSE.
    EXPECT_EQ(fc::scoreWindow(net, net.size(), forecast, 1.0).days, 0);
    EXPECT_FALSE(fc::scoreWindow(net, origin, forecast, 0.0).rmsse);
}

TEST(Accuracy, AFlatHistoryHasNoScale) {
    EXPECT_EQ(fc::errorScale(fc::netDemand(series(repeat({2}, 30))), 30), 0.0);
    EXPECT_EQ(fc::errorScale(fc::netDemand(series(repeat({0}, 30))), 30), 0.0);
}

// --- backtest -----------------------------------------------------------------------------------------

TEST(Backtest, OriginsEveryWeekOverTheLastEightWeeksEachSeeingOnlyItsPast) {
    // The units of day t are t + 1, so the last observed day is origin itself and each day it misses by
    // how far ahead it lies: -1 … -7.
    std::vector<double> units;
    for (int t = 0; t < 70; ++t)
        units.push_back(t + 1);
    const fc::OptionHistory history(series(units));
    const fc::OptionBacktest tested = fc::backtest(history);
    EXPECT_EQ(tested.origins, (std::vector<std::size_t>{14, 21, 28, 35, 42, 49, 56, 63}));
    const auto& naive = tested.methods[fc::methodIndex(fc::Method::naive)];
    ASSERT_EQ(naive.size(), 8u);
    for (const fc::WindowScore& window : naive) {
        EXPECT_EQ(window.days, 7) << window.origin;
        EXPECT_NEAR(window.error, -28.0, 1e-9) << window.origin;
        EXPECT_NEAR(window.squared, 140.0, 1e-9) << window.origin;
    }
    // A short option has fewer windows, none before its second day.
    EXPECT_EQ(fc::backtest(fc::OptionHistory(series(repeat({1}, 20)))).origins,
              (std::vector<std::size_t>{6, 13}));
    EXPECT_TRUE(fc::backtest(fc::OptionHistory(series({1, 2, 3, 4, 5}))).origins.empty());
}

namespace {

using Scores = std::array<std::vector<fc::WindowScore>, fc::allMethods.size()>;

// Windows from origin 0 on, 7 days apart, every method missing by 1 a day except those given.
Scores windows(int count, fc::Method method, const std::vector<double>& missPerDay) {
    Scores scores;
    for (std::size_t m = 0; m < fc::allMethods.size(); ++m)
        for (int w = 0; w < count; ++w) {
            fc::WindowScore s;
            s.origin = static_cast<std::size_t>(w) * 7;
            s.days = 7;
            s.scale = 1;
            const double miss = fc::allMethods[m] == method ? missPerDay[static_cast<std::size_t>(w)] : 1.0;
            s.squared = 7 * miss * miss;
            s.rmsse = miss;
            scores[m].push_back(s);
        }
    return scores;
}

} // namespace

struct ChoiceCase {
    std::vector<double> sesMiss; // per window, from origin 0
    std::size_t origin;
    fc::Method chosen;
};

class Choice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(Choice, UsesOnlyTheLatestWindowsThatEndedBeforeTheOrigin) {
    const ChoiceCase c = GetParam();
    const Scores scores = windows(static_cast<int>(c.sesMiss.size()), fc::Method::ses, c.sesMiss);
    EXPECT_EQ(fc::methodName(fc::chooseMethod(scores, c.origin)), fc::methodName(c.chosen));
}

INSTANTIATE_TEST_SUITE_P(
    Windows, Choice,
    ::testing::Values(
        // Nothing has ended before the first window's end: the fallback.
        ChoiceCase{{0.5, 0.5, 0.5, 3}, 6, fc::fallbackMethod},
        // ses was better in each of the three windows that ended; its miss in the window being chosen
        // for, from origin 21 on, is not seen.
        ChoiceCase{{0.5, 0.5, 0.5, 3}, 21, fc::Method::ses},
        ChoiceCase{{0.5, 0.5, 0.5, 3}, 27, fc::Method::ses},
        // Once that window has ended it counts.
        ChoiceCase{{0.5, 0.5, 0.5, 3}, 28, fc::fallbackMethod},
        // Two windows are too few to tell.
        ChoiceCase{{0.5, 0.5}, 14, fc::fallbackMethod},
        // Lower on the whole (pooled 0.79) but no better than chance from window to window (t = −1.1).
        ChoiceCase{{0, 1.2, 0, 1.2, 0.5}, 35, fc::fallbackMethod},
        // Only the 8 latest count: four perfect weeks among them make ses the choice (t = −2.6); once
        // they have all dropped out, it only ties the fallback.
        ChoiceCase{{0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1}, 56, fc::Method::ses},
        ChoiceCase{{0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1}, 84, fc::fallbackMethod}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return rowName(info.index); });

TEST(Backtest, ChoosesAtEachOriginFromEarlierWindowsOnly) {
    // Flat at 2 for twelve weeks, then 6: whatever is chosen for the jump week was chosen before it,
    // and the score kept for the choice is that method's score in that window.
    std::vector<double> units = repeat({2, 3, 2, 1, 2, 3, 1}, 12);
    units.insert(units.end(), 7, 6);
    const fc::OptionBacktest tested = fc::backtest(fc::OptionHistory(series(units)));
    ASSERT_EQ(tested.origins.size(), 8u);
    ASSERT_EQ(tested.chosenAt.size(), 8u);
    for (std::size_t w = 0; w < 8; ++w) {
        const auto& own = tested.methods[fc::methodIndex(tested.chosenAt[w])][w];
        EXPECT_EQ(tested.chosen[w].origin, own.origin);
        EXPECT_EQ(tested.chosen[w].squared, own.squared);
    }
}

// --- the reorder plan ---------------------------------------------------------------------------------

TEST(Plan, NormalQuantile) {
    EXPECT_NEAR(fc::normalQuantile(0.5), 0.0, 1e-9);
    EXPECT_NEAR(fc::normalQuantile(0.9), 1.2816, 1e-4);
    EXPECT_NEAR(fc::normalQuantile(0.975), 1.96, 1e-3);
}

TEST(Plan, ANewOptionGetsTheFallbackAndAPoissonSpread) {
    const fc::OptionForecast plan = fc::forecastOption(series({2, 1, 3, 0, 2}), 14);
    EXPECT_EQ(plan.method, fc::methodName(fc::fallbackMethod));
    EXPECT_GT(plan.expectedUnits, 0);
    EXPECT_NEAR(plan.unitsPerWeek, plan.expectedUnits / 2, 1e-9);
    EXPECT_EQ(plan.errorWindows, 0);
    EXPECT_NEAR(plan.errorPerWeek, std::sqrt(plan.unitsPerWeek), 1e-9);
    EXPECT_NEAR(plan.safetyStock, 1.2816 * plan.errorPerWeek * std::sqrt(2.0), 1e-3);
}

TEST(Plan, ErrorComesFromTheBacktestAndScalesWithTheHorizon) {
    std::vector<double> units = repeat({2, 3, 2, 1, 2, 3, 1, 4, 0, 2, 2, 3, 1, 2}, 9);
    const fc::OptionForecast week = fc::forecastOption(series(units), 7);
    const fc::OptionForecast month = fc::forecastOption(series(units), 28, 0.95);
    EXPECT_EQ(week.errorWindows, 8);
    EXPECT_GT(week.errorPerWeek, 0);
    EXPECT_NEAR(week.unitsPerWeek, 7 * 2, 1.5);
    EXPECT_NEAR(month.expectedUnits, 4 * month.unitsPerWeek, 1e-9);
    EXPECT_NEAR(month.safetyStock, fc::normalQuantile(0.95) * month.errorPerWeek * 2, 1e-9);
    // Nothing sold for a long time and nothing will: no units, no error to cover.
    const fc::OptionForecast dead = fc::forecastOption(series(repeat({0}, 120)), 14);
    EXPECT_EQ(dead.expectedUnits, 0);
    EXPECT_EQ(dead.safetyStock, 0);
}

// --- the series file ----------------------------------------------------------------------------------

TEST(SeriesFile, ReadsDefaultsAndPassesOverOtherMembers) {
    const auto options = fc::parseSeries(R"({"version": {"a": [1, {"b": []}]}, "options": [
        {"days": [{"date": "2026-02-28", "sold": 3, "cancelled": 1, "extra": {"x": [1]}},
                  {"date": "2026-03-01", "returned": 2.5, "inStock": false},
                  {"date": "2026-03-02", "sold": null, "inStock": null}], "id": 17},
        {"id": "B", "days": []}]})");
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(options[0].id, "17");
    ASSERT_EQ(options[0].days.size(), 3u);
    EXPECT_EQ(fc::formatDay(options[0].days[0].day), "2026-02-28");
    EXPECT_EQ(options[0].days[1].day, options[0].days[0].day + 1);
    EXPECT_EQ(options[0].days[0].sold, 3);
    EXPECT_EQ(options[0].days[0].cancelled, 1);
    EXPECT_EQ(options[0].days[0].returned, 0);
    EXPECT_TRUE(options[0].days[0].inStock);
    EXPECT_EQ(options[0].days[1].returned, 2.5);
    EXPECT_FALSE(options[0].days[1].inStock);
    EXPECT_EQ(options[0].days[2].sold, 0);
    EXPECT_TRUE(options[0].days[2].inStock);
    EXPECT_EQ(options[1].id, "B");
    EXPECT_TRUE(options[1].days.empty());
}

struct FileErrorCase {
    const char* text;
    std::vector<const char*> says; // each piece must be in the message
};

class SeriesFileErrors : public ::testing::TestWithParam<FileErrorCase> {};

TEST_P(SeriesFileErrors, RefusesWithTheOptionAndDate) {
    const FileErrorCase c = GetParam();
    try {
        fc::parseSeries(c.text);
        FAIL() << "read: " << c.text;
    } catch (const fc::SeriesFileError& error) {
        const std::string message = error.what();
        for (const char* piece : c.says)
            EXPECT_NE(message.find(piece), std::string::npos) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, SeriesFileErrors,
    ::testing::Values(
        FileErrorCase{R"({"options": [)", {"JSON"}}, FileErrorCase{"", {"JSON"}},
        FileErrorCase{R"({"options": []} x)", {"JSON"}}, FileErrorCase{R"([])", {"options"}},
        FileErrorCase{R"({})", {"\"options\" 목록이 없습니다"}},
        FileErrorCase{R"({"options": 3})", {"options"}}, FileErrorCase{R"({"options": [3]})", {"1번째 옵션"}},
        FileErrorCase{R"({"options": [{"days": []}]})", {"1번째 옵션", "id"}},
        // A gap names the option and the day after it.
        FileErrorCase{R"({"options": [{"id": "ok", "days": []}, {"id": "A-M", "days": [
            {"date": "2026-03-01"}, {"date": "2026-03-03"}]}]})",
                      {"A-M", "2026-03-03", "2026-03-01"}},
        FileErrorCase{
            R"({"options": [{"id": "A", "days": [{"date": "2026-03-02"}, {"date": "2026-03-01"}]}]})",
            {"\"A\"", "2026-03-01"}},
        FileErrorCase{R"({"options": [{"days": [{"date": "2026-02-30"}], "id": "A"}]})",
                      {"\"A\"", "2026-02-30"}},
        FileErrorCase{R"({"options": [{"id": "A", "days": [{"date": "2026-3-01"}]}]})",
                      {"\"A\"", "2026-3-01"}},
        FileErrorCase{R"({"options": [{"id": "A", "days": [{"date": 20260301}]}]})", {"\"A\"", "date"}},
        FileErrorCase{R"({"options": [{"id": "A", "days": [{"date": "2026-03-01"}, {"sold": 1}]}]})",
                      {"\"A\"", "2번째 날", "date"}},
        FileErrorCase{R"({"options": [{"id": "A", "days": [{"date": "2026-03-01", "sold": -1}]}]})",
                      {"\"A\"", "2026-03-01", "sold"}},
        FileErrorCase{R"({"options": [{"id": "A", "days": [{"date": "2026-03-01", "returned": "2"}]}]})",
                      {"\"A\"", "returned"}},
        FileErrorCase{R"({"options": [{"id": "A", "days": [{"date": "2026-03-01", "inStock": 1}]}]})",
                      {"\"A\"", "inStock"}},
        FileErrorCase{R"({"options": [{"id": "A", "days": [[]]}]})", {"\"A\"", "1번째 날"}},
        FileErrorCase{R"({"options": [{"id": "A", "days": {}}]})", {"\"A\"", "days"}},
        FileErrorCase{R"({"options": [{"id": ["A"], "days": []}]})", {"id"}}),
    [](const ::testing::TestParamInfo<FileErrorCase>& info) { return rowName(info.index); });

TEST(SeriesFile, AMissingFileIsAnError) {
    EXPECT_THROW(fc::readSeriesFile("/nonexistent/series.json"), fc::SeriesFileError);
}
