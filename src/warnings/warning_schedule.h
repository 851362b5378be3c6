// Which warning window is on the screen and which wait, while the polling
// goes on under them: one window at a time, never two of a kind. A cycle
// that raises a kind already open or waiting adds nothing; once that
// window is closed, the next cycle that raises it shows it again.
#pragma once

#include <deque>
#include <optional>
#include <vector>

#include "warnings/evaluation.h"

namespace kvrns::warnings {

class WarningSchedule {
public:
    // Takes a cycle's warnings, in the order the evaluation raised them.
    void raise(const std::vector<Warning>& raised);

    // The window to show now, if none is shown and one waits; it counts as
    // shown from then on.
    std::optional<Warning> showNext();

    // The shown window was closed.
    void closed();

    const std::optional<Warning>& shown() const { return shown_; }
    const std::deque<Warning>& waiting() const { return waiting_; }

private:
    bool openOrWaiting(WarningKind kind) const;

    std::optional<Warning> shown_;
    std::deque<Warning> waiting_;
};

}  // namespace kvrns::warnings
