// The History window's axes: round value ticks, scales that fit the data
// (never below zero for what cannot be negative, never stretched by a far
// warning point), and time ticks at round local times.
#include <gtest/gtest.h>

#include <cmath>

#include "history_view/chart_scale.h"
#include "support/system.h"

namespace kvrns::history_view {
namespace {

TEST(ChartScale, TicksAreRoundAndCoverTheRange)
{
    const struct {
        double low, high;
        int most;
        double first, last, step;
    } cases[] = {
        {29.88, 98.52, 5, 20, 100, 20},  // not 29.88, 64.2, 98.52
        {0, 1, 5, 0, 1, 0.5},           {3.28, 3.34, 4, 3.28, 3.34, 0.02},  {35.2, 49.7, 6, 35, 50, 5},
        {-0.64, 12.3, 5, -5, 15, 5},    {230.1, 230.1, 5, 230, 231.5, 0.5},  // nothing between: a unit of room
    };
    for (const auto& c : cases) {
        const ValueScale scale = roundScale(c.low, c.high, c.most);
        EXPECT_DOUBLE_EQ(scale.low, c.first) << c.low << ".." << c.high;
        EXPECT_DOUBLE_EQ(scale.high, c.last) << c.low << ".." << c.high;
        EXPECT_DOUBLE_EQ(scale.step, c.step) << c.low << ".." << c.high;
        EXPECT_LE(int(scale.ticks.size()), c.most);
        EXPECT_LE(scale.low, c.low);
        EXPECT_GE(scale.high, c.high);
        // Every step a 1, 2 or 5 times a power of ten.
        const double mantissa = scale.step / std::pow(10.0, std::floor(std::log10(scale.step)));
        EXPECT_TRUE(std::abs(mantissa - 1) < 1e-9 || std::abs(mantissa - 2) < 1e-9 || std::abs(mantissa - 5) < 1e-9)
            << scale.step;
    }
}

TEST(ChartScale, FittedToTheDataAndTheWarningsNearIt)
{
    // A 35-50 °C trace and a 99 °C warning point far above it.
    ScaleInput temperatures{35.0, 50.0, {99.0}};
    ValueScale scale = fittedScale(temperatures);
    EXPECT_LE(scale.high, 60);
    EXPECT_GE(scale.low, 30);
    // A warning point near the data joins the scale, so its line shows.
    ScaleInput currents{10.0, 14.0, {18.0}};
    scale = fittedScale(currents);
    EXPECT_GE(scale.high, 18);
    // Currents cannot be negative, whatever the rounding wants.
    ScaleInput idle{0.0, 0.4, {}};
    scale = fittedScale(idle);
    EXPECT_EQ(scale.low, 0);
    // Nothing stored: a plain 0 to 1, not a scale of one sample.
    scale = fittedScale({});
    EXPECT_EQ(scale.low, 0);
    EXPECT_EQ(scale.high, 1);
}

TEST(ChartScale, TickTextsHaveTheDecimalsTheStepNeeds)
{
    EXPECT_EQ(tickText(25, 25), "25");
    EXPECT_EQ(tickText(3.3, 0.05), "3.30");
    EXPECT_EQ(tickText(0.75, 0.25), "0.75");
    EXPECT_EQ(tickText(-0.0, 0.5), "0.0");
    EXPECT_EQ(tickText(1200, 200), "1200");
}

TEST(ChartScale, TimeTicksFallOnRoundLocalTimes)
{
    test::setEnvironment("TZ", "IST-5:30");  // half an hour off UTC: a UTC-rounded tick would show
    test::useZoneFromEnvironment();
    const std::int64_t start = 1767225600000 + 123456;  // 2026-01-01 05:32:03 local
    const struct {
        std::int64_t span;
        int most;
        std::vector<std::string> first;
    } cases[] = {
        {10 * 60 * 1000, 6, {"05:34", "05:36", "05:38"}},
        {60 * 60 * 1000, 7, {"05:40", "05:50", "06:00"}},
        {24LL * 3600 * 1000, 5, {"06:00", "12:00", "18:00", "Jan 02 00:00"}},
        {30LL * 24 * 3600 * 1000, 6, {"Jan 05", "Jan 12", "Jan 19"}},
        {90 * 1000, 7, {"05:32:15", "05:32:30", "05:32:45"}},
    };
    for (const auto& c : cases) {
        const auto ticks = timeTicks(start, start + c.span, c.most);
        ASSERT_GE(ticks.size(), c.first.size()) << c.span;
        EXPECT_LE(int(ticks.size()), c.most) << c.span;
        for (std::size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(ticks[i].label, c.first[i]) << c.span;
        for (const auto& tick : ticks) {
            EXPECT_GE(tick.ms, start);
            EXPECT_LE(tick.ms, start + c.span);
        }
    }
    test::useUtc();
}

TEST(ChartScale, CloseMarksBecomeOneWithACount)
{
    const struct {
        std::vector<double> xs;
        std::vector<MarkGroup> groups;
    } cases[] = {
        {{}, {}},
        {{40, 10, 100}, {{10, 1}, {40, 1}, {100, 1}}},  // apart: each its own, in order
        {{10, 11, 12, 21.9, 22, 50}, {{10, 4}, {22, 1}, {50, 1}}},
        // A run of marks a pixel apart: a group every gap, not one long bar.
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24},
         {{0, 12}, {12, 12}, {24, 1}}},
    };
    for (const auto& c : cases) {
        const auto groups = groupMarks(c.xs, 12);
        ASSERT_EQ(groups.size(), c.groups.size());
        for (std::size_t i = 0; i < groups.size(); ++i) {
            EXPECT_DOUBLE_EQ(groups[i].x, c.groups[i].x);
            EXPECT_EQ(groups[i].count, c.groups[i].count);
        }
    }
}

TEST(ChartScale, TheReadoutGoesBesideThePointerInsideTheStrip)
{
    const struct {
        int pointer, width, expected;
    } cases[] = {
        {100, 80, 106},  // room on the right
        {950, 80, 864},  // none: on the left
        {960, 80, 874},
        {120, 900, 70},  // wider than either side: held at the left edge
    };
    for (const auto& c : cases) EXPECT_EQ(besidePointer(c.pointer, c.width, 70, 990, 6), c.expected) << c.pointer;
}

}  // namespace
}  // namespace kvrns::history_view
