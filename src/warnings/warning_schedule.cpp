/*
 * Queues raised warnings so that one window shows at a time, and drops any kind that is already
 * shown or waiting.
 */
#include "warnings/warning_schedule.h"

#include <algorithm>

namespace kvrns::warnings {

bool WarningSchedule::openOrWaiting(WarningKind kind) const
{
    return (shown_ && shown_->kind == kind) ||
           std::any_of(waiting_.begin(), waiting_.end(), [kind](const Warning& w) { return w.kind == kind; });
}

void WarningSchedule::raise(const std::vector<Warning>& raised)
{
    // Each warning is checked after the earlier ones are queued, so two of one kind in the same
    // cycle queue only once.
    for (const Warning& warning : raised)
        if (!openOrWaiting(warning.kind)) waiting_.push_back(warning);
}

std::optional<Warning> WarningSchedule::showNext()
{
    if (shown_ || waiting_.empty()) return std::nullopt;
    shown_ = waiting_.front();
    waiting_.pop_front();
    return shown_;
}

void WarningSchedule::closed()
{
    shown_.reset();
}

}  // namespace kvrns::warnings
