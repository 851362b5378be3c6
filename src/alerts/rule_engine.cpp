/*
 * Keeps one Follow per rule, at the same index as the rule, and moves it from Quiet to Holding to
 * Firing by the truth of the rule's condition on each tick. Only the entries into Firing and back
 * to Quiet produce events. holds reads a condition from a report. A missing supply is judged on
 * every tick; every other condition only on a cycle that answered something, and it is Unknown
 * otherwise. Unknown leaves each state as it is.
 */
#include "alerts/rule_engine.h"

#include <algorithm>

namespace kvrns::alerts {

namespace {

// Rails are numbered from 1. An over-current warning on rail 4 gives "+12V2", while an
// over-voltage warning on rail 4, a rail of 0 or any other kind gives an empty text.
std::string railName(const warnings::Warning& warning)
{
    static constexpr const char* kCurrentRails[] = {"+3.3V", "+5V", "+12V1", "+12V2"};
    // The over-voltage window names the +12V output "+12V1" too.
    static constexpr const char* kVoltageRails[] = {"+3.3V", "+5V", "+12V1"};
    const int index = warning.rail - 1;
    if (warning.kind == warnings::WarningKind::OverCurrent && index >= 0 && index < 4) return kCurrentRails[index];
    if (warning.kind == warnings::WarningKind::OverVoltage && index >= 0 && index < 3) return kVoltageRails[index];
    return {};
}

// Returns the first warning of that kind. The pointer points into the report and is valid only as
// long as the report is.
const warnings::Warning* raised(const TickReport& report, warnings::WarningKind kind)
{
    const auto found = std::find_if(report.warnings.begin(), report.warnings.end(),
                                    [kind](const warnings::Warning& w) { return w.kind == kind; });
    return found == report.warnings.end() ? nullptr : &*found;
}

// A rediscovery counts as missing only while no device is present. A cycle counts as missing when
// it answered nothing. A failed tick is never counted as missing.
bool supplyMissing(const TickReport& report)
{
    if (report.kind == TickKind::Rediscovery) return !report.devicePresent;
    return report.kind == TickKind::Cycle && report.readingsAnswered == 0;
}

}  // namespace

std::string_view stateName(RuleState state)
{
    switch (state) {
        case RuleState::Quiet: return "quiet";
        case RuleState::Holding: return "holding";
        case RuleState::Firing: return "firing";
    }
    // Reached only for a value outside the three states.
    return "?";
}

RuleEngine::RuleEngine(std::vector<Rule> rules, NumberLocale locale)
    : rules_(std::move(rules)), locale_(locale), follow_(rules_.size())
{
}

RuleEngine::Truth RuleEngine::holds(const Condition& condition, const TickReport& report, const Follow& follow,
                                    std::string* value) const
{
    if (condition.kind == ConditionKind::SupplyMissing) return supplyMissing(report) ? Truth::Yes : Truth::No;
    // Only a cycle says anything about the readings and the warnings; a
    // rediscovery or a failed cycle leaves every rule as it was.
    if (report.kind != TickKind::Cycle || report.readingsAnswered == 0) return Truth::Unknown;

    switch (condition.kind) {
        case ConditionKind::Above:
        case ConditionKind::Below: {
            // An absent reading, or one that does not parse in the locale, is Unknown, not No, so
            // it neither starts nor ends a hold.
            if (!report.present.test(condition.reading)) return Truth::Unknown;
            const std::string& text = report.telemetry.*kTelemetryFields[condition.reading].member;
            const auto number = parseNumber(text, locale_);
            if (!number) return Truth::Unknown;
            *value = text;
            const bool over =
                condition.kind == ConditionKind::Above ? *number > condition.threshold : *number < condition.threshold;
            return over ? Truth::Yes : Truth::No;
        }
        case ConditionKind::OverCurrent:
        case ConditionKind::OverTemperature: {
            const auto kind = condition.kind == ConditionKind::OverCurrent ? warnings::WarningKind::OverCurrent
                                                                           : warnings::WarningKind::OverTemperature;
            const warnings::Warning* warning = raised(report, kind);
            // On an answered cycle, no warning of the kind counts as No, so such a rule can clear.
            if (!warning) return Truth::No;
            *value = kind == warnings::WarningKind::OverCurrent ? railName(*warning) : report.telemetry.temperature2;
            return Truth::Yes;
        }
        case ConditionKind::OverVoltage: {
            // The warning needs three over-voltage cycles in a row; once it has
            // come, it lasts for as long as the cycles in a row go on.
            if (const warnings::Warning* warning = raised(report, warnings::WarningKind::OverVoltage)) {
                *value = railName(*warning);
                return Truth::Yes;
            }
            // Between warnings, a rule already firing stays Yes while OvpWarmflag is above 0. A
            // rule not yet firing gets No. This case is why holds receives the rule's Follow.
            return follow.state == RuleState::Firing && report.OvpWarmflag > 0 ? Truth::Yes : Truth::No;
        }
        case ConditionKind::SupplyMissing: break;
    }
    return Truth::Unknown;
}

std::vector<AlertEvent> RuleEngine::evaluate(const TickReport& report)
{
    std::vector<AlertEvent> events;
    const std::int64_t now = report.finishedAtMs;
    for (std::size_t i = 0; i < rules_.size(); ++i) {
        const Rule& rule = rules_[i];
        Follow& follow = follow_[i];
        std::string value;
        const Truth when = holds(rule.when, report, follow, &value);
        // Every change of state also restarts the state's clock at this tick's time.
        const auto enter = [&](RuleState state) {
            follow.state = state;
            follow.sinceMs = now;
        };
        switch (follow.state) {
            case RuleState::Quiet:
                if (when != Truth::Yes) break;
                enter(RuleState::Holding);
                // Falls through so that a rule with a `for` time of 0 fires on the same tick it
                // first holds. With forMs 5000 and ticks each second, Yes at 0 ms enters Holding
                // and Yes at 5000 ms fires, while No at 3000 ms would return it to Quiet.
                [[fallthrough]];
            case RuleState::Holding:
                // Unknown keeps a rule Holding with its original sinceMs, so a silent gap counts
                // toward the `for` time.
                if (when == Truth::No) {
                    enter(RuleState::Quiet);
                } else if (when == Truth::Yes && now - follow.sinceMs >= rule.forMs) {
                    enter(RuleState::Firing);
                    events.push_back({&rule, EventKind::Fired, now, value});
                }
                break;
            case RuleState::Firing: {
                // Starts as the firing condition's value, so a clear condition that sets no value,
                // such as a missing supply, reports that one.
                std::string clearValue = value;
                const Truth cleared = rule.clear ? holds(*rule.clear, report, follow, &clearValue)
                                                 : (when == Truth::No ? Truth::Yes : Truth::No);
                if (cleared == Truth::Yes) {
                    enter(RuleState::Quiet);
                    events.push_back({&rule, EventKind::Cleared, now, clearValue});
                }
                break;
            }
        }
    }
    return events;
}

std::vector<RuleStatus> RuleEngine::status() const
{
    std::vector<RuleStatus> out;
    // Each status points into rules_, which is not changed after construction.
    for (std::size_t i = 0; i < rules_.size(); ++i) out.push_back({&rules_[i], follow_[i].state, follow_[i].sinceMs});
    return out;
}

}  // namespace kvrns::alerts
