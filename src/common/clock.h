// Time as the core sees it: passed in, so tests and benchmarks can run a
// supply's drift, its silences and the polling interval without waiting.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace kvrns {

// Seconds since an arbitrary fixed origin.
using SecondsClock = std::function<double()>;

// Blocks the calling thread for a span of seconds (a supply's silence, the
// latency of its link); a fake clock advances instead.
using SleepFor = std::function<void(double seconds)>;

// Milliseconds since the Unix epoch, UTC: the time a cycle is stamped with.
using WallMillis = std::function<std::int64_t()>;

inline SecondsClock steadySeconds()
{
    const auto origin = std::chrono::steady_clock::now();
    return [origin] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count(); };
}

inline SleepFor realSleep()
{
    return [](double seconds) {
        if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    };
}

inline WallMillis systemMillis()
{
    return [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
}

}  // namespace kvrns
