/*
 * Turns text such as "2.5m" into a whole number of milliseconds. It reads a leading number, then
 * needs the rest to match one unit name exactly. Any other text gives nothing.
 */
#include "common/duration.h"

#include <charconv>
#include <cmath>
#include <string>
#include <utility>

namespace kvrns {

std::optional<std::int64_t> durationMs(std::string_view text)
{
    double amount = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), amount);
    // Text with no unit, a number that is zero or negative, and NaN (which fails the > 0 test) are
    // all refused here.
    if (ec != std::errc() || end == text.data() + text.size() || !(amount > 0)) return std::nullopt;
    const std::string_view unit(end, static_cast<std::size_t>(text.data() + text.size() - end));
    static const std::pair<std::string_view, double> units[] = {{"ms", 1},     {"s", 1e3},     {"m", 60e3},
                                                                {"h", 3600e3}, {"d", 86400e3}, {"w", 604800e3}};
    for (const auto& [name, ms] : units) {
        // The cap keeps llround in range and turns away infinity. Example: "2.5m" gives 2.5 ×
        // 60000 = 150000 ms.
        if (unit != name || !(amount * ms < 4e13)) continue;
        // "8e-8m" is above 0 but rounds to no time at all.
        const auto rounded = std::llround(amount * ms);
        return rounded >= 1 ? std::optional<std::int64_t>(rounded) : std::nullopt;
    }
    return std::nullopt;
}

}  // namespace kvrns
