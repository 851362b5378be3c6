// Follows every rule through the polling cycles: a rule fires once when its
// condition has held for its `for` time, and clears once when its clear
// condition holds (or its condition no longer does); it never repeats each
// cycle. Time comes from the cycles' own stamps, so a fake clock drives it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "alerts/alert_rules.h"
#include "protocol/engine.h"

namespace kvrns::alerts {

enum class RuleState {
    Quiet,    // the condition does not hold
    Holding,  // it holds, not yet for the rule's `for` time
    Firing,   // fired; waiting for the clear condition
};
std::string_view stateName(RuleState state);

enum class EventKind { Fired, Cleared };

struct AlertEvent {
    const Rule* rule = nullptr;
    EventKind kind = EventKind::Fired;
    std::int64_t atMs = 0;  // the cycle's time, ms since the epoch, UTC
    // The reading the condition looks at, as the supply gave it ("97.5"), the
    // rail of a warning ("+12V1"); empty for a supply that is missing.
    std::string value;
};

struct RuleStatus {
    const Rule* rule = nullptr;
    RuleState state = RuleState::Quiet;
    std::int64_t sinceMs = 0;  // when it entered that state; 0 before any cycle
};

class RuleEngine {
public:
    // `locale` reads the readings, which are texts in the user's number form.
    RuleEngine(std::vector<Rule> rules, NumberLocale locale);

    // One tick of the owner, a cycle or a rediscovery.
    std::vector<AlertEvent> evaluate(const TickReport& report);

    const std::vector<Rule>& rules() const { return rules_; }
    std::vector<RuleStatus> status() const;

private:
    enum class Truth { No, Yes, Unknown };
    struct Follow {
        RuleState state = RuleState::Quiet;
        std::int64_t sinceMs = 0;
    };
    Truth holds(const Condition& condition, const TickReport& report, const Follow& follow, std::string* value) const;

    std::vector<Rule> rules_;
    NumberLocale locale_;
    std::vector<Follow> follow_;
};

}  // namespace kvrns::alerts
