// Calendar time in the local zone and in UTC, the same on every system.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace kvrns::platform {

// The calendar fields of `seconds` in the local zone and in UTC.
std::tm localTime(std::time_t seconds);
std::tm utcTime(std::time_t seconds);

// The moment whose UTC calendar fields are `fields` (tm_isdst ignored);
// -1 when it cannot be represented.
std::time_t fromUtcFields(std::tm fields);

// The local zone's offset from UTC at `seconds`, as ISO 8601 writes it
// without a colon: "+0200", "-0330". Windows's strftime("%z") gives a zone
// name instead, so it is computed from the two calendars.
std::string utcOffsetText(std::time_t seconds);

// Milliseconds since the system started, sleep included.
std::uint64_t millisecondsSinceBoot();

}  // namespace kvrns::platform
