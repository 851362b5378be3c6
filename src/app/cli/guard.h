// watch and serve, when they own the supply: the alert rules run on every
// cycle here, with their notifications, commands and power-off, `kvrns-cli
// alerts` answered, and the stored settings sent again after a resume.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "alerts/alert_line.h"
#include "alerts/command_runner.h"
#include "alerts/desktop_bus.h"
#include "alerts/guardian.h"
#include "app/cli/cli_internal.h"

namespace kvrns::cli {

class Guard {
public:
    explicit Guard(Session& s);
    ~Guard();

    // Before a cycle: whether the computer has just woken, so the stored
    // steps and rail mode must reach the supply again.
    bool takeResume() { return resumed_.exchange(false); }
    void tick(const TickReport& report) { guardian_->tick(report); }

private:
    void say(const std::string& line);

    Session& s_;
    std::mutex sayMutex_;  // the guard's threads share the standard error stream
    std::atomic<bool> resumed_{false};
    // Ended in reverse: the line and the bus, which call into the guardian,
    // before it; the commands it started last.
    std::unique_ptr<alerts::CommandRunner> commands_;
    std::unique_ptr<alerts::Guardian> guardian_;
    std::unique_ptr<alerts::DesktopBus> desktop_;
    std::unique_ptr<alerts::AlertLine> line_;
};

// The rules file --alerts names, else the user's; nothing for --alerts off.
std::optional<std::filesystem::path> alertsFile(const Session& s);
// The rules to run: none for --alerts off, the file's, else the built-in ones.
alerts::RuleSet rulesFor(const Session& s);

// Starts the guard for a supply this program owns: the rules (none with
// --alerts off) and the resume watch.
void startGuard(Session& s);

// kvrns-cli alerts [check FILE | cancel].
int alertsCommand(Session& s);

}  // namespace kvrns::cli
