/*
 * Windows versions of the time helpers: the C runtime's localtime_s and gmtime_s fill fields from
 * seconds, _mkgmtime reads UTC fields back into seconds, and GetTickCount64 gives milliseconds
 * since boot.
 */
#include "platform/local_time.h"

#include <windows.h>

namespace kvrns::platform {

std::tm localTime(std::time_t seconds)
{
    std::tm fields{};
    localtime_s(&fields, &seconds);
    return fields;
}

std::tm utcTime(std::time_t seconds)
{
    std::tm fields{};
    gmtime_s(&fields, &seconds);
    return fields;
}

std::time_t fromUtcFields(std::tm fields)
{
    return _mkgmtime(&fields);
}

std::uint64_t millisecondsSinceBoot()
{
    return GetTickCount64();  // counts through sleep and hibernation
}

}  // namespace kvrns::platform
