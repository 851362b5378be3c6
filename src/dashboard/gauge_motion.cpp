/*
 * Turns the telemetry texts into whole-unit needle targets and walks each needle one unit per tick
 * toward them, while NeedleSchedule tells a single clock when each group's next tick falls due.
 * After setTargets and start, the caller asks take which steps are due, runs
 * stepPowerAndTemperature or stepEfficiency for them, and stops a group once its step returns
 * false.
 */
#include "dashboard/gauge_motion.h"

#include <algorithm>
#include <cmath>

#include "common/numtext.h"

namespace kvrns::dashboard {
namespace {

int wholeTarget(const std::string& text, GaugeScale scale)
{
    // The texts use the locale's separator; only the whole part counts, and
    // it reads the same either way.
    const double value = leadingNumber(text);
    // A non-finite reading pins the needle to an end: positive infinity to the last frame,
    // negative infinity or NaN to the first.
    if (!std::isfinite(value)) return value > 0 ? scale.last : scale.first;
    const double whole = std::floor(value);
    // Floor comes before clamp: power "-3.2" floors to -4 and clamps to 0; efficiency "100" clamps
    // to 99.
    return static_cast<int>(std::clamp(whole, static_cast<double>(scale.first), static_cast<double>(scale.last)));
}

}  // namespace

void GaugeMotion::setTargets(const std::string& loadPercent, const std::string& efficiencyGauge,
                             const std::string& temperature)
{
    target_[index(Gauge::Power)] = wholeTarget(loadPercent, kGaugeScales[0]);
    target_[index(Gauge::Efficiency)] = wholeTarget(efficiencyGauge, kGaugeScales[1]);
    target_[index(Gauge::Temperature)] = wholeTarget(temperature, kGaugeScales[2]);
}

void GaugeMotion::start()
{
    done_ = {false, false, false};
}

void GaugeMotion::step(Gauge g)
{
    const std::size_t i = index(g);
    if (done_[i]) return;
    if (target_[i] > position_[i])
        ++position_[i];
    else if (target_[i] < position_[i])
        --position_[i];
    else
        done_[i] = true;
}

bool GaugeMotion::stepPowerAndTemperature()
{
    step(Gauge::Power);
    step(Gauge::Temperature);
    return !(done(Gauge::Power) && done(Gauge::Temperature));
}

bool GaugeMotion::stepEfficiency()
{
    step(Gauge::Efficiency);
    return !done(Gauge::Efficiency);
}

void NeedleSchedule::start(std::int64_t nowMs, bool powerTemperatureMoves, bool efficiencyMoves)
{
    powerTemperatureDue_ = powerTemperatureMoves ? std::optional(nowMs + kPowerTemperatureMs) : std::nullopt;
    efficiencyDue_ = efficiencyMoves ? std::optional(nowMs + kEfficiencyMs) : std::nullopt;
}

void NeedleSchedule::stop(Group group)
{
    (group == Group::PowerTemperature ? powerTemperatureDue_ : efficiencyDue_).reset();
}

NeedleSchedule::Due NeedleSchedule::take(std::int64_t nowMs)
{
    Due due;
    const auto takeOne = [nowMs](std::optional<std::int64_t>& next, std::int64_t period) {
        if (!next || *next > nowMs) return false;
        *next += period;
        // With period 20 and a step due at 100: taken at 105 the next is due at 120; taken at 150,
        // 120 is already past, so the next is due at 170.
        if (*next <= nowMs) *next = nowMs + period;  // late: on from now, as a timer goes on
        return true;
    };
    due.powerTemperature = takeOne(powerTemperatureDue_, kPowerTemperatureMs);
    due.efficiency = takeOne(efficiencyDue_, kEfficiencyMs);
    return due;
}

std::optional<std::int64_t> NeedleSchedule::nextDueMs() const
{
    if (powerTemperatureDue_ && efficiencyDue_) return std::min(*powerTemperatureDue_, *efficiencyDue_);
    // Empty only when neither group is scheduled.
    return powerTemperatureDue_ ? powerTemperatureDue_ : efficiencyDue_;
}

}  // namespace kvrns::dashboard
