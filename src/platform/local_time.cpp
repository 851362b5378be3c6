#include "platform/local_time.h"

#include <cstdio>
#include <cstdlib>

namespace kvrns::platform {

std::string utcOffsetText(std::time_t seconds)
{
    // Whole minutes, and no zone is a day or more from UTC.
    const int offset = static_cast<int>((fromUtcFields(localTime(seconds)) - seconds) / 60 % (24 * 60));
    char text[16];
    std::snprintf(text, sizeof text, "%c%02d%02d", offset < 0 ? '-' : '+', std::abs(offset) / 60,
                  std::abs(offset) % 60);
    return text;
}

}  // namespace kvrns::platform
