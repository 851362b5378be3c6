// The compact forms of stored cycles, as whole numbers (readings in
// hundredths of their unit, energy in millijoules), so every value comes
// back exactly as it went in:
//  - a block: the cycles of a stretch of time, column by column, each value
//    as its difference from the one before (or the difference of those
//    differences, whichever is shorter for the column) in a few bits. A
//    steady reading costs one bit a cycle, a drifting one a handful.
//  - a record: one cycle with its warnings, length and checksum first, for
//    appending to the log of the cycles not yet in a block. Reading stops at
//    the first record that is torn or damaged.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "warnings/evaluation.h"

namespace kvrns::history {

inline constexpr std::size_t kReadingCount = 19;  // the telemetry values, in kTelemetryFields order

struct StoredCycle {
    std::int64_t timeMs = 0;  // UTC, milliseconds since the epoch
    std::uint64_t sequence = 0;
    bool answered = false;
    std::optional<std::int64_t> energyMillijoules;  // since the answered cycle before
    std::array<std::optional<std::int64_t>, kReadingCount> hundredths{};
    std::vector<warnings::Warning> warnings;  // kept by records only; blocks leave them to their table

    bool operator==(const StoredCycle&) const = default;
};

std::string encodeBlock(std::span<const StoredCycle> cycles);
// False, leaving `out` as it was, when the bytes are not a whole block.
bool decodeBlock(std::string_view bytes, std::vector<StoredCycle>& out);

std::string encodeRecord(const StoredCycle& cycle);
// The records from the start of `bytes` up to the first that is incomplete
// or fails its checksum; `goodBytes` tells how far they reach.
std::vector<StoredCycle> decodeRecords(std::string_view bytes, std::size_t* goodBytes = nullptr);

}  // namespace kvrns::history
