/*
 * Passes on the platform layer's count of milliseconds since boot.
 */
#include "common/uptime.h"

#include "platform/local_time.h"

namespace kvrns {

std::uint64_t millisecondsSinceBoot()
{
    return platform::millisecondsSinceBoot();
}

}  // namespace kvrns
