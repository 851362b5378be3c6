// Stored cycles or spans as CSV, the form kvrns-cli history --csv prints and
// the History window exports: a header row, then a row per span; numbers with
// a decimal point, an empty cell for a value that was no reading.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "history/history_store.h"

namespace kvrns::history {

using TimeText = std::function<std::string(std::int64_t millisSinceEpoch)>;

// `perStep`: every reading's least, mean and greatest value, with the span's
// end, cycle counts and energy; otherwise one value per reading.
// `withWarnings` adds a last column: the warnings raised in the span, in
// words, separated by "; " (kvrns-cli's own output keeps the columns
// scripts already read).
void writeCsvHeader(std::ostream& out, bool perStep, bool withWarnings = false);
void writeCsvRow(std::ostream& out, const Span& span, bool perStep, const TimeText& timeText,
                 const std::optional<std::string>& warnings = std::nullopt);

// The warnings of each span, in words, by the span each was raised in
// (the last that started at or before it); both sorted by time.
std::vector<std::string> warningsBySpan(const std::vector<Span>& spans, const std::vector<StoredWarning>& raised);

// A value as CSV and JSON write it: up to ten significant digits.
std::string plainNumber(double value);

}  // namespace kvrns::history
