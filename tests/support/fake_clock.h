// A clock that moves only when something sleeps on it, so a supply's 1.5 s
// silence costs a test no real time yet shows on the program's clock.
#pragma once

#include <chrono>
#include <cstdint>

#include "common/clock.h"

namespace kvrns::test {

struct FakeClock {
    double now = 0;                        // seconds
    std::int64_t epochMs = 1767225600000;  // 2026-01-01T00:00:00Z at now = 0

    SecondsClock seconds()
    {
        return [this] { return now; };
    }
    SleepFor sleep()
    {
        return [this](double s) { now += s; };
    }
    WallMillis wall()
    {
        return [this] { return epochMs + static_cast<std::int64_t>(now * 1000 + 0.5); };
    }
};

}  // namespace kvrns::test
