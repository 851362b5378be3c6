// Stored cycles or spans as CSV, the form kvrns-cli history --csv prints and
// the History window exports: a header row, then a row per span; numbers with
// a decimal point, an empty cell for a value that was no reading.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "history/history_store.h"

namespace kvrns::history {

using TimeText = std::function<std::string(std::int64_t millisSinceEpoch)>;

// `perStep`: every reading's least, mean and greatest value, with the span's
// end, cycle counts and energy; otherwise one value per reading.
void writeCsvHeader(std::ostream& out, bool perStep);
void writeCsvRow(std::ostream& out, const Span& span, bool perStep, const TimeText& timeText);

// A value as CSV and JSON write it: up to ten significant digits.
std::string plainNumber(double value);

}  // namespace kvrns::history
