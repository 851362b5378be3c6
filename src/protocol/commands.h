// The requests the program sends to the supply and how each answer is read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/numtext.h"
#include "protocol/telemetry.h"
#include "protocol/wire.h"

namespace kvrns {

inline constexpr int kPollSteps = 16;

struct PollRequest {
    std::string_view frameText;
    std::uint8_t command;
    std::uint8_t reg;                // 0 for the identity requests
    bool rejectsInvalidStatus;       // answer byte 2 = 0xFF leaves the value alone
    std::string Telemetry::*target;  // null for identity and rated power
};

// The sixteen requests of one polling cycle, indexed by pollStep.
extern const std::array<PollRequest, kPollSteps> kPollTable;

// Applies the answer in `inputReport` to the request of `pollStep`, if it
// passes that request's tests; an answer that fails them changes nothing.
// Returns whether the answer was used.
bool applyPollAnswer(int pollStep, const Report& inputReport, Telemetry& telemetry, NumberLocale locale);

// Rail addressed by a fine-tune exchange (the value of USBAdj).
enum class TuneRail : int { V3V3 = 1, V5 = 2, V12 = 3 };

// The fine-tune steps the supply may be sent, and may answer with.
inline constexpr int kLowestTuneStep = 1;
inline constexpr int kHighestTuneStep = 9;
constexpr bool tuneStepAllowed(int step)
{
    return step >= kLowestTuneStep && step <= kHighestTuneStep;
}

// "00 82 03 40 rr " + step in two decimal digits + " 00", the step going out
// as the byte of the same value. Every fine-tune frame is built here, and
// none for a rail outside 1..3 or a step outside 1..9: nothing, whatever
// its source (a settings file, the line, an answer of the supply), puts
// another byte on the wire.
std::optional<std::string> fineTuneFrame(int usbAdj, int step);
// "00 82 03 40 26 02 00" for multiple rails (any railMode but 0), "... 01 00"
// for a single rail.
std::string railModeFrame(int railMode);

std::optional<std::uint8_t> tuneRegister(int usbAdj);

// The register a telemetry value is read from, for tools that set readings
// by name.
std::optional<std::uint8_t> registerOfTelemetry(std::string_view name);

}  // namespace kvrns
