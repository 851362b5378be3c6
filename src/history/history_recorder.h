// The owner of the supply's side of the history: every cycle it completes
// goes into the file, unless another program records there already. A file
// that cannot be written (locked, read-only, full, damaged) never holds up
// the polling: the problem is told once, the cycles go on without it, and
// the file is tried again a minute later.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/clock.h"
#include "common/numtext.h"
#include "history/history_store.h"
#include "platform/files.h"
#include "protocol/engine.h"

namespace kvrns::history {

// A cycle's report as stored: its real readings as numbers.
Sample sampleOf(const TickReport& report, NumberLocale locale);

class HistoryRecorder {
public:
    using Tell = std::function<void(const std::string& message)>;

    HistoryRecorder(std::filesystem::path file, NumberLocale locale, Tell tell, SecondsClock clock = steadySeconds());
    ~HistoryRecorder();
    HistoryRecorder(const HistoryRecorder&) = delete;
    HistoryRecorder& operator=(const HistoryRecorder&) = delete;

    // Stores a completed cycle (a tick that ran no cycle is not one).
    void record(const TickReport& report);

    bool recording() const { return store_ != nullptr; }
    const std::filesystem::path& file() const { return file_; }

private:
    bool takeFile();
    void trouble(const std::string& message);

    std::filesystem::path file_;
    NumberLocale locale_;
    Tell tell_;
    SecondsClock clock_;
    std::unique_ptr<platform::FileLock> lock_;
    std::unique_ptr<HistoryStore> store_;
    // The file the store writes: one deleted or replaced under it is noticed.
    std::optional<platform::FileIdentity> fileIdentity_;
    bool fileGoneOrReplaced() const;
    std::string told_;  // the problem last told, so it is told once
    double nextTry_ = 0;
};

}  // namespace kvrns::history
