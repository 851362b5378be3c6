/*
 * Turns presses on the dashboard's arrow controls into changes to the warning-point and fine-tune
 * fields of the settings store, and switches the +12V rail mode. Each arrow index picks a row of
 * kRows with its field, step and bounds. Current and voltage arrows write the new text straight
 * into the store and return it for display. Fine-tune arrows only report the next step and rail in
 * the ArrowPress. Switching rail mode rewrites the +12V limits and the stored mode together.
 */
#include "warnings/warning_points.h"

#include <array>

#include "settings/settings.h"

namespace kvrns::warnings {
namespace {

struct Row {
    int field;
    double step;
    double minimum, maximum;              // multiple rails, and every row but +12V1
    double singleMinimum, singleMaximum;  // +12V1 in single-rail mode
    bool volts;
};

// Indexed by arrow; rows 4..10 are not warning points.
constexpr std::array<Row, kArrowCount> kRows{{
    {settings::WarnCur3V3, 1, 18, 22, 18, 22, false},
    {settings::WarnCur5V, 1, 18, 22, 18, 22, false},
    {settings::WarnCur12V1, 1, 31, 35, 46, 50, false},
    {settings::WarnCur12V2, 1, 31, 35, 31, 35, false},
    {},
    {},
    {},
    {},
    {settings::TuneStep3V3, 1, 1, 9, 1, 9, false},
    {settings::TuneStep5V, 1, 1, 9, 1, 9, false},
    {settings::TuneStep12V, 1, 1, 9, 1, 9, false},
    {settings::WarnVolt3V3, 0.05, 3.45, 3.75, 3.45, 3.75, true},
    {settings::WarnVolt5V, 0.05, 5.2, 5.7, 5.2, 5.7, true},
    {settings::WarnVolt12V, 0.1, 12.4, 13.1, 12.4, 13.1, true},
}};

std::string shown(const Row& row, const std::string& text, NumberLocale locale)
{
    // Currents show as stored with an "A"; voltages are reformatted to two decimals, so "12.5"
    // shows as "12.50V".
    if (!row.volts) return text + "A";
    const auto value = parseNumber(text, locale);
    return (value ? formatFixed(*value, 2, locale) : text) + "V";
}

ArrowPress fineTune(int index, bool plus, settings::SettingsStore& settings, NumberLocale locale)
{
    const Row& row = kRows[static_cast<std::size_t>(index)];
    // A field that holds no step the supply may be sent counts as the
    // nominal 5, so an arrow moves one step from there, never to an end.
    const int step = settings::tuneStepOf(settings.value(row.field), locale).value_or(5);
    ArrowPress press;
    // Pressing plus at step 9 or minus at step 1 returns a default ArrowPress, so the step never
    // leaves 1 to 9.
    if (plus ? step >= 9 : step <= 1) return press;
    // Indexes 8, 9 and 10 become rails 1, 2 and 3.
    press.fineTuneRail = index - 7;
    press.fineTuneStep = step + (plus ? 1 : -1);
    return press;
}

}  // namespace

bool isCurrentWarningArrow(int index)
{
    return index >= 0 && index <= 3;
}
bool isFineTuneArrow(int index)
{
    return index >= 8 && index <= 10;
}
bool isVoltageWarningArrow(int index)
{
    return index >= 11 && index <= 13;
}

ArrowPress pressArrow(int index, bool plus, settings::SettingsStore& settings, NumberLocale locale)
{
    if (isFineTuneArrow(index)) return fineTune(index, plus, settings, locale);
    if (!isCurrentWarningArrow(index) && !isVoltageWarningArrow(index)) return {};
    const int railMode = settings.railMode();
    // The +12V2 current arrow does nothing unless the mode is exactly 1, multiple rails.
    if (index == 3 && railMode != 1) return {};

    const Row& row = kRows[static_cast<std::size_t>(index)];
    // Only the +12V1 current arrow changes its bounds with the mode: 46 to 50 amps when not
    // exactly 1, otherwise 31 to 35.
    const bool singleBounds = index == 2 && railMode != 1;
    const double minimum = singleBounds ? row.singleMinimum : row.minimum;
    const double maximum = singleBounds ? row.singleMaximum : row.maximum;
    const double bound = plus ? maximum : minimum;

    const auto value = parseNumber(settings.value(row.field), locale);
    // A field that does not parse jumps straight to the end the arrow points at.
    double next = value ? *value + (plus ? row.step : -row.step) : bound;
    // Reaching or passing an end snaps to it: 3.70 plus 0.05 gives 3.75, the 3V3 maximum, and a
    // further press stays at 3.75.
    if (plus ? next >= maximum : next <= minimum) next = bound;

    const std::string text = settings::valueText(next, locale);
    settings.setValue(row.field, text);
    return {true, shown(row, text, locale), std::nullopt, 0};
}

void applyRailMode(settings::SettingsStore& settings, int railMode)
{
    // Single rail lifts the +12V1 limits to 50 and leaves +12V2 alone; any other mode sets them to
    // 35 and resets +12V2 to 35 as well.
    const std::string top = railMode == 0 ? "50" : "35";
    if (railMode != 0) settings.setValue(settings::WarnCur12V2, "35");
    settings.setValue(settings::Ocp12V1, top);
    settings.setValue(settings::WarnCur12V1, top);
    // Any nonzero mode is stored as 1.
    settings.setRailMode(railMode == 0 ? 0 : 1);
}

int switchRail(settings::SettingsStore& settings)
{
    // Any nonzero mode, including a hand-edited one, switches to single rail.
    const int next = settings.railMode() != 0 ? 0 : 1;
    applyRailMode(settings, next);
    return next;
}

}  // namespace kvrns::warnings
