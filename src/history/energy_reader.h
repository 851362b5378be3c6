// The energy since the reset, for those that publish it (MQTT): read from
// the history file again once a minute at most, so a cycle costs nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace kvrns::history {

class EnergyReader {
public:
    explicit EnergyReader(std::optional<std::filesystem::path> file, std::int64_t everyMs = 60000)
        : file_(std::move(file)), every_(everyMs)
    {
    }
    // kWh since the reset (or since the first cycle stored); nothing while
    // there is no file to read.
    std::optional<double> kWh(std::int64_t nowMs);

private:
    std::optional<std::filesystem::path> file_;
    std::int64_t every_;
    bool read_ = false;
    std::int64_t readAtMs_ = 0;
    std::optional<double> value_;
};

}  // namespace kvrns::history
