/*
 * Fills the calendar functions with localtime_r, gmtime_r and timegm, which use no shared static
 * buffer, and reads the clock that counts time spent suspended.
 */
#include "platform/local_time.h"

namespace kvrns::platform {

std::tm localTime(std::time_t seconds)
{
    std::tm fields{};
    localtime_r(&seconds, &fields);
    return fields;
}

std::tm utcTime(std::time_t seconds)
{
    std::tm fields{};
    gmtime_r(&seconds, &fields);
    return fields;
}

std::time_t fromUtcFields(std::tm fields)
{
    return timegm(&fields);
}

std::uint64_t millisecondsSinceBoot()
{
    timespec now{};
    if (clock_gettime(CLOCK_BOOTTIME, &now) == 0)
        return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return 0;
}

}  // namespace kvrns::platform
