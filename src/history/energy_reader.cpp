/*
 * Caches the kWh since the energy reset, reopening the store for reading on the first call and
 * then once per every_ milliseconds; a failed open caches nothing until the next.
 */
#include "history/energy_reader.h"

#include <string>

#include "history/history_store.h"

namespace kvrns::history {

std::optional<double> EnergyReader::kWh(std::int64_t nowMs)
{
    if (!file_ || (read_ && nowMs - readAtMs_ < every_)) return value_;
    read_ = true;
    readAtMs_ = nowMs;
    std::string error;
    const auto store = HistoryStore::open(*file_, HistoryStore::Mode::Read, &error);
    if (!store) return value_ = std::nullopt;
    const std::int64_t from = store->energyResetMs().value_or(0);
    return value_ = store->energyJoules(from, nowMs + 1) / 3.6e6;
}

}  // namespace kvrns::history
