// Durations written with their unit, as people and configuration files write them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kvrns {

// "500ms", "10s", "2.5m", "1h", "2d", "1w" in milliseconds, above 0;
// nothing for anything else (a bare number included).
std::optional<std::int64_t> durationMs(std::string_view text);

}  // namespace kvrns
