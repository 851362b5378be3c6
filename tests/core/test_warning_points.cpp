/*
 * Checks pressArrow and switchRail on a SettingsStore. An arrow index picks a row, plus or minus
 * moves its field within bounds that depend on the rail mode, and the result is stored in short
 * form and returned as text with its unit. Fine-tune arrows store nothing and return a rail and
 * step to ask the supply for. The rail lever toggles the mode and resets the +12V limits.
 */
#include <gtest/gtest.h>

#include "settings/settings.h"
#include "warnings/warning_points.h"

namespace kvrns::warnings {
namespace {

const NumberLocale kDot{'.'};

// An arrow index and whether plus was pressed.
struct Press {
    int index;
    bool plus;
};

// The field under test, its starting text, the rail mode, the presses, the text shown after each
// press, and the text stored at the end.
struct Case {
    const char* name;
    int field;
    const char* start;
    int railMode;
    std::vector<Press> presses;
    std::vector<std::string> shownAfterEach;
    const char* stored;
};

class Arrows : public testing::TestWithParam<Case> {};

TEST_P(Arrows, MoveWithinTheirBounds)
{
    const Case& c = GetParam();
    settings::SettingsStore store;
    store.setRailMode(c.railMode);
    store.setValue(c.field, c.start);
    std::vector<std::string> shown;
    for (const auto& press : c.presses) shown.push_back(pressArrow(press.index, press.plus, store, kDot).shownText);
    EXPECT_EQ(shown, c.shownAfterEach);
    EXPECT_EQ(store.value(c.field), c.stored);
}

// From the cases: the 3.3V current runs 18..22, and +12V1 tops out at 35 in mode 1 but runs down
// to 46 from 50 in single mode. Mode 2 acts as single. Voltages step by 0.05, or by 0.1 on +12V. A
// value above the range snaps to the top on plus but steps down on minus. Rows 3 (in single mode),
// 4 and 7 show "" and change nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, Arrows,
    testing::Values(
        Case{"plusAtTop", settings::WarnCur3V3, "22", 1, {{0, true}}, {"22A"}, "22"},
        Case{"minusAtBottom", settings::WarnCur3V3, "18", 1, {{0, false}}, {"18A"}, "18"},
        Case{"plusInRange", settings::WarnCur3V3, "20", 1, {{0, true}}, {"21A"}, "21"},
        Case{"twelveMultiTop", settings::WarnCur12V1, "35", 1, {{2, true}}, {"35A"}, "35"},
        Case{"twelveSingleDown",
             settings::WarnCur12V1,
             "50",
             0,
             {{2, false}, {2, false}, {2, false}, {2, false}, {2, false}},
             {"49A", "48A", "47A", "46A", "46A"},
             "46"},
        Case{"handEditedTwoActsSingle", settings::WarnCur12V1, "48", 2, {{2, true}}, {"49A"}, "49"},
        Case{"secondRailInertInSingle", settings::WarnCur12V2, "33", 0, {{3, true}, {3, false}}, {"", ""}, "33"},
        Case{"voltPlusToTop", settings::WarnVolt3V3, "3.70", 1, {{11, true}, {11, true}}, {"3.75V", "3.75V"}, "3.75"},
        Case{"voltMinusAtBottom", settings::WarnVolt3V3, "3.45", 1, {{11, false}}, {"3.45V"}, "3.45"},
        Case{"voltMinusShowsTwoDecimals", settings::WarnVolt3V3, "3.75", 1, {{11, false}}, {"3.70V"}, "3.7"},
        Case{"twelveVoltSteps",
             settings::WarnVolt12V,
             "12.40",
             1,
             {{13, true}, {13, true}, {13, false}, {13, false}, {13, false}},
             {"12.50V", "12.60V", "12.50V", "12.40V", "12.40V"},
             "12.4"},
        Case{"twelveVoltTop", settings::WarnVolt12V, "13.0", 1, {{13, true}, {13, true}}, {"13.10V", "13.10V"}, "13.1"},
        Case{"outsideAbovePlusSnaps", settings::WarnCur3V3, "30", 1, {{0, true}}, {"22A"}, "22"},
        Case{"outsideAboveMinusSteps", settings::WarnCur3V3, "30", 1, {{0, false}}, {"29A"}, "29"},
        Case{"notANumberPlus", settings::WarnCur5V, "lots", 1, {{1, true}}, {"22A"}, "22"},
        Case{"notANumberMinus", settings::WarnVolt5V, "", 1, {{12, false}}, {"5.20V"}, "5.2"},
        Case{"disabledRows", settings::WarnCur3V3, "20", 1, {{4, true}, {7, false}}, {"", ""}, "20"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FineTuneArrows, AskTheSupplyAndStoreNothing)
{
    settings::SettingsStore store;
    // Index 10 on the default store asks rail 3 for step 6, one above the stored 5, and leaves the
    // field at "5".
    auto press = pressArrow(10, true, store, kDot);
    ASSERT_TRUE(press.fineTuneRail);
    EXPECT_EQ(*press.fineTuneRail, 3);
    EXPECT_EQ(press.fineTuneStep, 6);
    EXPECT_EQ(store.value(settings::TuneStep12V), "5");

    store.setValue(settings::TuneStep12V, "9");
    // At step 9 plus asks nothing, and on index 8 the 3V3 field at 1 asks nothing on minus.
    EXPECT_FALSE(pressArrow(10, true, store, kDot).fineTuneRail);
    store.setValue(settings::TuneStep3V3, "1");
    EXPECT_FALSE(pressArrow(8, false, store, kDot).fineTuneRail);
}

// A field that holds no step 1..9 counts as the nominal 5: one step from
// there, never a jump to an end of the range.
TEST(FineTuneArrows, AFieldThatIsNoStepMovesOneStepFromFive)
{
    for (const char* text : {"x", "", "5abc", "10", "4.5", "0"}) {
        settings::SettingsStore store;
        store.setValue(settings::TuneStep12V, text);
        const auto plus = pressArrow(10, true, store, kDot);
        const auto minus = pressArrow(10, false, store, kDot);
        ASSERT_TRUE(plus.fineTuneRail && minus.fineTuneRail) << text;
        EXPECT_EQ(plus.fineTuneStep, 6) << text;
        EXPECT_EQ(minus.fineTuneStep, 4) << text;
        // Whatever the field held, the press leaves its text unchanged.
        EXPECT_EQ(store.value(settings::TuneStep12V), text);
    }
}

TEST(RailLever, SwitchingTwiceShowsThirtyFiveAgain)
{
    settings::SettingsStore store;
    store.setValue(settings::WarnCur12V1, "32");
    store.setValue(settings::WarnCur12V2, "31");
    // Going to single mode sets Ocp12V1 and WarnCur12V1 to 50. Coming back to mode 1 sets both
    // +12V warnings and Ocp12V1 to 35, whatever the earlier 32 and 31 were.
    EXPECT_EQ(switchRail(store), 0);
    EXPECT_EQ(store.value(settings::Ocp12V1), "50");
    EXPECT_EQ(store.value(settings::WarnCur12V1), "50");
    EXPECT_EQ(store.value(settings::RailMode), "0");
    EXPECT_EQ(switchRail(store), 1);
    EXPECT_EQ(store.value(settings::WarnCur12V1), "35");
    EXPECT_EQ(store.value(settings::WarnCur12V2), "35");
    EXPECT_EQ(store.value(settings::Ocp12V1), "35");
    EXPECT_EQ(store.value(settings::RailMode), "1");
}

}  // namespace
}  // namespace kvrns::warnings
