// history's --since and --until: a time ago or a local time. Whatever the
// text, it is read or refused; a time taken is a real one, and a duration
// taken is above 0.
#include <string>

#include "app/cli/cli_internal.h"
#include "common/duration.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kvrns;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (const auto ms = durationMs(text)) fuzz::check(*ms > 0, "a duration of 0 or less was taken: " + text);
    if (const auto at = cli::absoluteTimeMs(text)) {
        // Years 0000 to 9999, whatever the offset (a day either side).
        fuzz::check(*at > -62167219200000LL - 86400000LL && *at < 253402300800000LL + 86400000LL,
                    "a time outside the calendar was taken: " + text);
    }
    return 0;
}
