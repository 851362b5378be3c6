// Small cycles for the guardian's tests: a tick at a time with only the
// readings and warnings a case needs, on a clock the test moves.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "protocol/engine.h"

namespace kvrns::test {

inline constexpr std::int64_t kAlertEpochMs = 1767225600000;  // 2026-01-01T00:00:00Z

// A cycle the supply answered at second `t`, with `readings` set and present.
inline TickReport cycleAt(double t, std::initializer_list<std::pair<const char*, const char*>> readings = {},
                          std::initializer_list<warnings::Warning> raised = {}, int ovpCount = 0)
{
    TickReport report;
    report.kind = TickKind::Cycle;
    report.devicePresent = true;
    report.readingsAnswered = 16;
    report.finishedAtMs = kAlertEpochMs + static_cast<std::int64_t>(t * 1000);
    for (const auto& [name, value] : readings) {
        const TelemetryField* field = findTelemetryField(name);
        report.telemetry.*field->member = value;
        report.present.set(static_cast<std::size_t>(field - kTelemetryFields.data()));
    }
    report.warnings = raised;
    report.OvpWarmflag = ovpCount;
    return report;
}

// A tick that found no supply.
inline TickReport missingAt(double t)
{
    TickReport report;
    report.kind = TickKind::Rediscovery;
    report.finishedAtMs = kAlertEpochMs + static_cast<std::int64_t>(t * 1000);
    return report;
}

}  // namespace kvrns::test
