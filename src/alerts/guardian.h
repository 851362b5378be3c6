// The guardian: the alert rules run in whichever program owns the supply,
// once per tick, and their actions taken. Warning windows stay as they are;
// these actions come besides them.
//
// Notify: one desktop notification per rule, replaced as the rule changes;
// critical for over-temperature and a supply gone silent; the clearing one
// expires by itself. Command: see command_runner.h. Power-off: announced by
// a critical notification counting down the grace time with a "Cancel"
// action; cancelled by that action, by `kvrns-cli alerts cancel` or by the
// rule clearing; refused, and said, where logind does not permit it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "alerts/alert_rules.h"
#include "alerts/command_runner.h"
#include "alerts/rule_engine.h"

namespace kvrns::alerts {

struct Notice {
    std::string summary;
    std::string body;
    bool critical = false;
    std::int32_t expireMs = -1;                                // -1: as the notification service likes
    std::vector<std::pair<std::string, std::string>> actions;  // key and label
};

inline constexpr const char* kActionOpenDashboard = "open-dashboard";
inline constexpr const char* kActionCancel = "cancel";
inline constexpr std::int32_t kClearedNoticeMs = 10'000;

// What the guardian needs of the desktop and the system. The real one
// speaks D-Bus (system_bus.h); tests record.
class Desktop {
public:
    virtual ~Desktop() = default;
    // Shows the notice, or replaces the one shown under the same key.
    virtual void notify(const std::string& key, const Notice& notice) = 0;
    // Empty when this user may power the computer off unasked; else why not.
    virtual std::string powerOffRefusal() = 0;
    // Asks logind to power off; false with `why` when it would not.
    virtual bool powerOff(std::string* why) = 0;
};

struct PowerOffPlan {
    std::string rule;
    std::int64_t atMs = 0;  // when, ms since the epoch, UTC
};

class Guardian {
public:
    struct Services {
        Desktop* desktop = nullptr;                   // none: notify and power-off are said instead
        CommandRunner* commands = nullptr;            // none: commands are said instead
        std::function<void(const std::string&)> say;  // a line for a person
        bool offerOpenDashboard = false;              // the owner is the dashboard
    };

    Guardian(RuleSet rules, NumberLocale locale, Services services);

    // Every tick of the owner; a power-off whose grace is over goes out here.
    void tick(const TickReport& report);

    // A pending power-off called off; false when none was pending.
    bool cancelPowerOff(const std::string& by);
    std::optional<PowerOffPlan> powerOffPending() const;

    std::vector<RuleStatus> status() const;
    // Where the rules came from, and the errors of those left out.
    const std::string& origin() const { return origin_; }
    const std::vector<std::string>& errors() const { return errors_; }

private:
    void act(const AlertEvent& event);
    void notify(const AlertEvent& event);
    void runCommand(const AlertEvent& event);
    void planPowerOff(const AlertEvent& event);
    void countDown(std::int64_t nowMs);
    void say(const std::string& line) const;

    std::string origin_;
    std::vector<std::string> errors_;
    Services services_;
    mutable std::mutex mutex_;  // ticks come from the device thread, cancels from elsewhere
    RuleEngine engine_;
    std::optional<PowerOffPlan> powerOff_;
    std::int64_t lastAnnouncedSeconds_ = -1;
};

// The rule's event as a person reads it: "temperature2 > 95 (now 97)".
std::string eventText(const AlertEvent& event);

// Milliseconds as whole seconds, rounded up: "10 s".
std::string secondsText(std::int64_t ms);

}  // namespace kvrns::alerts
