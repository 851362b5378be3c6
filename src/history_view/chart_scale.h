// What the History window's axes show, worked out apart from any drawing:
// value scales with round ticks (steps of 1, 2 or 5 times a power of ten)
// fitted to the data, and time ticks at round local times fitting the range.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kvrns::history_view {

struct ValueScale {
    double low = 0;
    double high = 1;
    double step = 1;
    std::vector<double> ticks;  // from low to high, every step
};

// Round ticks covering [low, high]: at most `mostTicks` of them (2 or more).
ValueScale roundScale(double low, double high, int mostTicks);

// The scale of a strip: fitted to the data drawn; a warning point joins
// it only when it lies near the data (within the data's own span of it),
// so a far one does not squeeze the curves into a corner; never below 0
// for a quantity that cannot be negative. No data: 0 to 1.
struct ScaleInput {
    std::optional<double> dataLow, dataHigh;
    std::vector<double> warningPoints;
    bool nonNegative = true;
    int mostTicks = 5;
};
ValueScale fittedScale(const ScaleInput& input);

// A value on a scale, with as many decimals as its step needs.
std::string tickText(double value, double step);

struct TimeTick {
    std::int64_t ms;
    std::string label;  // "14:30", "14:30:15"; the date ("Dec 13") where the day changes
};

// Ticks at round local times (seconds to weeks) in [fromMs, toMs], at most
// `mostTicks` of them.
std::vector<TimeTick> timeTicks(std::int64_t fromMs, std::int64_t toMs, int mostTicks);

// Warning marks at long ranges: marks closer than `minGap` pixels to the
// first of a group join it, drawn once with their count, so a month of
// warnings stays a row of countable marks instead of one red bar.
struct MarkGroup {
    double x;   // the first mark's position
    int count;  // how many marks it stands for
};
std::vector<MarkGroup> groupMarks(std::vector<double> xs, double minGap);

// Where a read-out box of `width` goes beside a pointer at `pointerX`: to its
// right, else to its left where the right has no room, always within
// [left, right].
int besidePointer(int pointerX, int width, int left, int right, int gap);

}  // namespace kvrns::history_view
