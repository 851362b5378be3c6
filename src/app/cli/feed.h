// Where status, watch and serve take their readings from: the running
// dashboard's stream of cycles when it owns the supply, otherwise polling
// cycles run here on a fixed schedule.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "app/cli/cli_internal.h"

namespace kvrns::cli {

class Feed {
public:
    // `intervalSeconds` apart: cycles run here start on a fixed schedule
    // (k × interval from the first, so waiting never drifts); from the
    // dashboard, whose cycles come once a second, a cycle is taken when it
    // finished at least the interval after the last one taken (within half
    // a second). 0 takes every cycle at once.
    Feed(Session& session, double intervalSeconds) : s_(session), interval_(intervalSeconds) {}

    // Finds the dashboard or opens the supply. An exit status when there is
    // nothing to read from; `keepSearching` starts without a supply all the
    // same, to find one later (serve).
    std::optional<int> start(bool keepSearching);

    // The next cycle; nothing once the user asked the program to stop.
    // Should the dashboard end, the supply is opened here from then on.
    std::optional<TickReport> next();

    bool viaDashboard() const { return dashboard_ != nullptr; }

    // watch and serve: while the cycles run here, the alert rules run on them.
    void guardOwnCycles() { guarded_ = true; }

private:
    std::optional<int> openSupply(bool keepSearching);
    std::optional<TickReport> nextHere();
    std::optional<TickReport> nextFromDashboard();
    // A cycle of the dashboard's stream; nothing when the stream ended
    // (`stopped` tells whether the user asked for it).
    std::optional<owner::Snapshot> receive(bool& stopped);
    bool waitUntil(double deadline);

    Session& s_;
    double interval_;
    std::unique_ptr<owner::DashboardClient> dashboard_;
    std::optional<owner::Snapshot> first_;  // the dashboard's latest, taken at start
    std::uint64_t lastReceived_ = 0;        // sequence numbers of the dashboard's cycles
    std::int64_t lastTakenAtMs_ = 0;
    bool anyTaken_ = false;
    double scheduleStart_ = 0;  // the local schedule, on the session's clock
    std::uint64_t slot_ = 0;
    bool guarded_ = false;
    bool resumeDeliveryWatched_ = false;  // the first delivery after a resume, said when it fails
};

}  // namespace kvrns::cli
