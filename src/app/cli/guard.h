// watch and serve, when they own the supply: the alert rules run on every
// cycle here, with their notifications, commands and power-off, `kvrns-cli
// alerts` answered, and the stored settings sent again after a resume.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "alerts/alert_line.h"
#include "alerts/guardian_service.h"
#include "app/cli/cli_internal.h"

namespace kvrns::cli {

class Guard {
public:
    explicit Guard(Session& s);
    ~Guard();

    // Before a cycle: whether the computer has just woken, so the stored
    // steps and rail mode must reach the supply again.
    bool takeResume() { return resumed_.exchange(false); }
    void tick(const TickReport& report) { service_->guardian().tick(report); }

private:
    void say(const std::string& line);

    Session& s_;
    std::mutex sayMutex_;  // the guard's threads share the standard error stream
    std::atomic<bool> resumed_{false};
    std::unique_ptr<alerts::GuardianService> service_;
    std::unique_ptr<alerts::AlertLine> line_;  // after the service: it calls into its guardian
};

// Starts the guard for a supply this program owns: the rules (none with
// --alerts off) and the resume watch.
void startGuard(Session& s);

// kvrns-cli alerts [check FILE | cancel].
int alertsCommand(Session& s);

}  // namespace kvrns::cli
