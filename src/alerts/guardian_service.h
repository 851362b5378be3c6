// The guardian as the program that owns the supply runs it: the rules, the
// command runner and the desktop's D-Bus, put together once for both
// programs. Also hears logind say the computer woke.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "alerts/command_runner.h"
#include "alerts/desktop_bus.h"
#include "alerts/guardian.h"

namespace kvrns::alerts {

class GuardianService {
public:
    // Called from the service's own threads.
    struct Hooks {
        std::function<void(const std::string& line)> say;
        std::function<void()> openDashboard;  // empty: no "Open dashboard" action is offered
        std::function<void()> resumed;        // the computer woke from sleep
        // Where the desktop has no notification service (Windows): the tray's.
        std::function<void(const std::string& key, const Notice& notice)> showNotice;
    };
    GuardianService(RuleSet rules, NumberLocale locale, Hooks hooks);
    ~GuardianService();

    Guardian& guardian() { return *guardian_; }

private:
    Hooks hooks_;
    // Ended in reverse: the bus, which calls into the guardian, before it;
    // the commands it started last.
    std::unique_ptr<CommandRunner> commands_;
    std::unique_ptr<Guardian> guardian_;
    std::unique_ptr<DesktopBus> desktop_;
};

}  // namespace kvrns::alerts
