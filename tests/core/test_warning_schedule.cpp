// Which warning window is shown and which wait, with the cycles going on.
#include <gtest/gtest.h>

#include "warnings/warning_schedule.h"

namespace kvrns::warnings {
namespace {

const Warning kOverCurrent5V{WarningKind::OverCurrent, 2};
const Warning kOverCurrent3V3{WarningKind::OverCurrent, 1};
const Warning kOverVoltage{WarningKind::OverVoltage, 3};
const Warning kHot{WarningKind::OverTemperature, 0};

TEST(WarningSchedule, OneAtATimeInOrderNeverTwoOfAKind)
{
    WarningSchedule schedule;
    schedule.raise({kOverCurrent5V, kOverVoltage, kHot});
    EXPECT_EQ(schedule.showNext(), kOverCurrent5V);
    EXPECT_EQ(schedule.showNext(), std::nullopt);  // one is on the screen

    // Cycles go on: kinds open or waiting add nothing, whatever their rail.
    schedule.raise({kOverCurrent3V3, kHot});
    schedule.raise({kHot});
    EXPECT_EQ(schedule.waiting(), (std::deque<Warning>{kOverVoltage, kHot}));

    schedule.closed();
    EXPECT_EQ(schedule.showNext(), kOverVoltage);
    schedule.closed();
    // Closed, a kind comes back with the next cycle that raises it.
    schedule.raise({kOverCurrent3V3});
    EXPECT_EQ(schedule.showNext(), kHot);
    schedule.closed();
    EXPECT_EQ(schedule.showNext(), kOverCurrent3V3);
    schedule.closed();
    EXPECT_EQ(schedule.showNext(), std::nullopt);
    schedule.raise({kHot});
    EXPECT_EQ(schedule.showNext(), kHot);
}

}  // namespace
}  // namespace kvrns::warnings
