/*
 * Works out the History window's axes as numbers and labels, with no drawing. roundScale widens a
 * 1-2-5 step until its ticks cover the range within the tick limit, and fittedScale first
 * stretches the data range over nearby warning points and a minimum span. timeTicks takes a step
 * from a fixed list and aligns it to local clock time. groupMarks and besidePointer place warning
 * marks and a read-out box in pixels.
 */
#include "history_view/chart_scale.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/local_time.h"

namespace kvrns::history_view {
namespace {

// Rounds span/(mostTicks-1) up to 1, 2, 5 or 10 times its power of ten: span 7 with 5 ticks gives
// a rough 1.75, so 2. The 1e-9 tolerance stops a step that is already round from jumping to the
// next one.
double roundStep(double span, int mostTicks)
{
    const double rough = span / std::max(1, mostTicks - 1);
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double factor : {1.0, 2.0, 5.0, 10.0})
        if (factor * power >= rough * (1 - 1e-9)) return factor * power;
    return 10 * power;
}

constexpr std::int64_t kSecond = 1000, kMinute = 60 * kSecond, kHour = 60 * kMinute, kDay = 24 * kHour;

}  // namespace

// When too many ticks cover the range, the step is retried with a rough step 1% above it, which
// rounds to the next larger round step. Example: 1.5 to 8.5 with 5 ticks tries 2 (0 to 10, six
// ticks), then 5 (0 to 10, three). An empty or inverted range becomes low to low+1.
ValueScale roundScale(double low, double high, int mostTicks)
{
    mostTicks = std::max(mostTicks, 2);
    if (!(high > low)) high = low + 1;
    ValueScale scale;
    // The smallest round step whose ticks, from a multiple of it below low
    // to one above high, are few enough.
    for (double step = roundStep(high - low, mostTicks);; step = roundStep(step * 1.01 * (mostTicks - 1), mostTicks)) {
        const double first = std::floor(low / step + 1e-9) * step;
        const double last = std::ceil(high / step - 1e-9) * step;
        if (std::lround((last - first) / step) + 1 <= mostTicks) {
            // A tick a rounding error inside the data still covers it.
            scale.low = std::min(first, low);
            scale.high = std::max(last, high);
            scale.step = step;
            break;
        }
    }
    // Each tick is its index times the step, so no error builds up from repeated additions.
    const long first = std::lround(scale.low / scale.step), last = std::lround(scale.high / scale.step);
    for (long k = first; k <= last; ++k) scale.ticks.push_back(k == 0 ? 0.0 : double(k) * scale.step);
    return scale;
}

ValueScale fittedScale(const ScaleInput& input)
{
    if (!input.dataLow || !input.dataHigh) return roundScale(0, 1, input.mostTicks);
    double low = *input.dataLow, high = *input.dataHigh;
    // The span is at least 2% of the top value and at least 0.1. A flat trace at 12.0 gets 0.24,
    // so it is drawn from 11.88 to 12.12.
    const double span = std::max(high - low, std::max(std::abs(high) * 0.02, 0.1));
    for (const double point : input.warningPoints)
        if (point >= low - span && point <= high + span) {
            low = std::min(low, point);
            high = std::max(high, point);
        }
    // A flat trace gets room around it instead of a scale of nothing.
    if (high - low < span) {
        const double middle = (high + low) / 2;
        low = middle - span / 2;
        high = middle + span / 2;
    }
    // The clamp runs after centring, so a flat trace near zero is cut at 0 rather than shifted up.
    if (input.nonNegative) low = std::max(low, 0.0);
    return roundScale(low, high, input.mostTicks);
}

std::string tickText(double value, double step)
{
    // As many as make the step a whole number: 0.25 needs two, 0.5 one.
    int decimals = 0;
    for (double scaled = step; decimals < 6 && std::abs(scaled - std::round(scaled)) > 1e-6 * scaled; scaled *= 10)
        ++decimals;
    // Decimals stop at six for a step that never becomes whole in floating point.
    if (std::abs(value) < step * 1e-6) value = 0;  // no "-0.0"
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Takes the first listed step whose tick count fits, else a week even if that is too many. An hour
// with 7 ticks takes 10 minutes: 3,600,000/600,000 + 1 = 7.
std::vector<TimeTick> timeTicks(std::int64_t fromMs, std::int64_t toMs, int mostTicks)
{
    static constexpr std::array<std::int64_t, 19> kSteps = {
        kSecond,     2 * kSecond, 5 * kSecond,  10 * kSecond, 15 * kSecond, 30 * kSecond, kMinute,
        2 * kMinute, 5 * kMinute, 10 * kMinute, 15 * kMinute, 30 * kMinute, kHour,        2 * kHour,
        3 * kHour,   6 * kHour,   12 * kHour,   kDay,         7 * kDay};
    std::vector<TimeTick> ticks;
    if (toMs <= fromMs || mostTicks < 1) return ticks;
    std::int64_t step = kSteps.back();
    for (const std::int64_t candidate : kSteps)
        if ((toMs - fromMs) / candidate + 1 <= mostTicks) {
            step = candidate;
            break;
        }
    // Round in local time: hours and days begin where the clock says.
    const std::time_t fromSeconds = static_cast<std::time_t>(fromMs / 1000);
    // The local offset at fromMs serves every tick of the range.
    const std::int64_t offsetMs =
        std::int64_t(platform::fromUtcFields(platform::localTime(fromSeconds)) - fromSeconds) * 1000;
    // Weeks start on Monday; 1970-01-01 was a Thursday.
    const std::int64_t anchor = step == 7 * kDay ? 4 * kDay : 0;
    std::int64_t local = fromMs + offsetMs - anchor;
    // Rounds up to the next whole step in local time; taking the offset off again turns each tick
    // back into UTC.
    local = (local / step + (local % step > 0 ? 1 : 0)) * step + anchor;
    int lastDay = -1;
    for (std::int64_t t = local - offsetMs; t <= toMs; t += step) {
        const std::tm when = platform::localTime(static_cast<std::time_t>(t / 1000));
        char text[32];
        // A number unique to each local day, as tm_yday stays below 400. The first tick has no
        // previous day, so it gets a date only at midnight or at daily steps.
        const int day = when.tm_year * 400 + when.tm_yday;
        if (step >= kDay || (lastDay >= 0 && day != lastDay) || (when.tm_hour == 0 && when.tm_min == 0))
            std::strftime(text, sizeof text, step >= kDay ? "%b %d" : "%b %d %H:%M", &when);
        else
            std::strftime(text, sizeof text, step < kMinute ? "%H:%M:%S" : "%H:%M", &when);
        lastDay = day;
        ticks.push_back({t, text});
    }
    return ticks;
}

// Each mark is compared with the first mark of the last group, not its neighbour. With gap 5,
// marks at 10, 13, 16 and 25 give 10 (2), 16 (1) and 25 (1).
std::vector<MarkGroup> groupMarks(std::vector<double> xs, double minGap)
{
    std::sort(xs.begin(), xs.end());
    std::vector<MarkGroup> groups;
    for (const double x : xs) {
        if (!groups.empty() && x - groups.back().x < minGap)
            ++groups.back().count;
        else
            groups.push_back({x, 1});
    }
    return groups;
}

// Example: pointer 950, width 120, gap 8, right 1000. 1078 is past the edge, so the box goes to
// 822, or to left if that is further right.
int besidePointer(int pointerX, int width, int left, int right, int gap)
{
    if (pointerX + gap + width <= right) return pointerX + gap;
    return std::max(left, pointerX - gap - width);
}

}  // namespace kvrns::history_view
