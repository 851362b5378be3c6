// The three dial gauges' needles: after each cycle every gauge moves one
// scale unit per timer tick toward its target, and needs one more tick to
// notice it has arrived.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kvrns::dashboard {

enum class Gauge { Power = 0, Efficiency = 1, Temperature = 2 };

struct GaugeScale {
    int first;  // scale value of the first frame
    int last;   // scale value of the last frame
};

inline constexpr std::array<GaugeScale, 3> kGaugeScales{{{0, 120}, {75, 99}, {0, 120}}};

class GaugeMotion {
public:
    // Targets from the telemetry texts, each cut to its whole part (toward
    // minus infinity) and kept within the dial (a target below the first
    // frame counts as the first, so the needle never leaves the dial).
    void setTargets(const std::string& loadPercent, const std::string& efficiencyGauge, const std::string& temperature);
    // A cycle ended: every gauge travels again.
    void start();

    // One tick of Timer1 (power, then temperature); returns whether Timer1
    // keeps running.
    bool stepPowerAndTemperature();
    // One tick of Timer3 (efficiency); returns whether Timer3 keeps running.
    bool stepEfficiency();

    int position(Gauge g) const { return position_[index(g)]; }
    int target(Gauge g) const { return target_[index(g)]; }
    bool done(Gauge g) const { return done_[index(g)]; }
    // At its target already, whether or not a tick has noticed it yet.
    bool atTarget(Gauge g) const { return position(g) == target(g); }
    // 1-based frame shown for the current position.
    int frame(Gauge g) const { return position(g) - kGaugeScales[index(g)].first + 1; }

private:
    static constexpr std::size_t index(Gauge g) { return static_cast<std::size_t>(g); }
    void step(Gauge g);

    std::array<int, 3> position_{0, 75, 0};  // powerGaugePos, effGaugePos, tempGaugePos
    std::array<int, 3> target_{0, 75, 0};
    std::array<bool, 3> done_{true, true, true};
};

// When the needles step after a cycle: power and temperature every 20 ms,
// efficiency every 50 ms, counted from the cycle's end as the two gauge
// timers would tick; served by one clock that wakes only when a step is due
// (both kinds at once when they fall together) and stops when every needle
// has arrived.
class NeedleSchedule {
public:
    static constexpr std::int64_t kPowerTemperatureMs = 20;
    static constexpr std::int64_t kEfficiencyMs = 50;
    enum class Group { PowerTemperature, Efficiency };

    void start(std::int64_t nowMs, bool powerTemperatureMoves, bool efficiencyMoves);
    void stop(Group group);
    void stopAll() { powerTemperatureDue_.reset(), efficiencyDue_.reset(); }

    struct Due {
        bool powerTemperature = false;
        bool efficiency = false;
    };
    // The steps due by `nowMs`, one of each kind at most (a late clock shows
    // every frame rather than skip ahead); their next ones are due a period on.
    Due take(std::int64_t nowMs);
    std::optional<std::int64_t> nextDueMs() const;

private:
    std::optional<std::int64_t> powerTemperatureDue_, efficiencyDue_;
};

}  // namespace kvrns::dashboard
