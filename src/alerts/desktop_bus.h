// The guardian's desktop over D-Bus (libsystemd's sd-bus): notifications on
// the user's session bus, logind's PowerOff and PrepareForSleep on the
// system bus. On Windows: the tray icon, InitiateShutdown and the power
// manager's suspend and resume events. Every call runs on a thread of its own, so a slow or missing
// bus never holds a polling cycle; a bus that cannot be reached is said once.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "alerts/guardian.h"

namespace kvrns::alerts {

class DesktopBus : public Desktop {
public:
    struct Hooks {
        std::function<void(const std::string& line)> say;
        // A notification's action chosen: kActionOpenDashboard or kActionCancel.
        std::function<void(const std::string& action)> actionInvoked;
        // logind's PrepareForSleep: true going to sleep, false on resume.
        std::function<void(bool sleeping)> prepareForSleep;
        // Where the desktop has no notification service of its own (Windows):
        // shows the notice in the program's tray icon. Unset: said instead.
        std::function<void(const std::string& key, const Notice& notice)> showNotice;
    };
    explicit DesktopBus(Hooks hooks);
    ~DesktopBus() override;

    void notify(const std::string& key, const Notice& notice) override;
    std::string powerOffRefusal() override;
    bool powerOff(std::string* why) override;

    // Waits until every call asked for so far has been made; for tests.
    void flush();

private:
    class Worker;
    std::unique_ptr<Worker> worker_;
};

}  // namespace kvrns::alerts
