/*
 * Turns the rule engine's events into actions, all under one mutex. Each tick evaluates the rules,
 * and each fired or cleared event is first said as a line. It is then shown as a notice, run as a
 * command or turned into a power-off plan, as the rule's actions ask. Only one power-off plan
 * exists at a time. countDown runs on every tick and when a plan is made: it announces the time
 * left under one notice key and asks the desktop to power off once that time is up.
 * cancelPowerOff, or the planning rule clearing, drops the plan.
 */
#include "alerts/guardian.h"

#include <ctime>

#include "platform/local_time.h"
#include "protocol/telemetry.h"

namespace kvrns::alerts {

namespace {

// The countdown, cancelled and called-off notices all share this key, so each one replaces the one
// shown before it.
constexpr const char* kPowerOffKey = "power-off";

// The milliseconds are cut to whole seconds, so 1000 ms and 1999 ms give the same text. The
// 32-byte buffer holds the 20 characters of this form and its terminator.
std::string utcText(std::int64_t ms)
{
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    const std::tm parts = platform::utcTime(seconds);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// A rule counts as a temperature rule when it follows the over-temperature warning, or when it
// compares either temperature reading against an upper threshold.
bool isTemperature(const Condition& condition)
{
    if (condition.kind == ConditionKind::OverTemperature) return true;
    if (condition.kind != ConditionKind::Above) return false;
    const auto name = kTelemetryFields[condition.reading].name;
    return name == "temperature" || name == "temperature2";
}

// Decides notice.critical, and only for fired notices. Temperature rules and a silent supply are
// critical; every other rule is not.
bool critical(const Rule& rule)
{
    return isTemperature(rule.when) || rule.when.kind == ConditionKind::SupplyMissing;
}

// Only reading comparisons carry the field's own unit. An over-temperature event's value is the
// temperature2 text, so it gets "°C". Warning rails and the value of a missing supply stay as they
// are.
std::string valueWithUnit(const Condition& condition, const std::string& value)
{
    if (condition.kind == ConditionKind::Above || condition.kind == ConditionKind::Below)
        return value + std::string(kTelemetryFields[condition.reading].unit);
    if (condition.kind == ConditionKind::OverTemperature) return value + "°C";
    return value;
}

}  // namespace

// Rounds up, so any part of a second counts. 1500 ms gives (1500 + 999) / 1000 = 2, "2 s"; 1000 ms
// gives 1999 / 1000 = 1, "1 s".
std::string secondsText(std::int64_t ms)
{
    return std::to_string((ms + 999) / 1000) + " s";
}

std::string eventText(const AlertEvent& event)
{
    const Rule& rule = *event.rule;
    // A cleared event of a rule with its own clear condition is told by that condition. Otherwise
    // the event is told by the firing condition.
    const Condition& condition = event.kind == EventKind::Cleared && rule.clear ? *rule.clear : rule.when;
    if (condition.kind == ConditionKind::SupplyMissing) {
        if (event.kind == EventKind::Cleared) return "the supply answers again";
        // A rule with no `for` time fires on the first silent tick, so no duration is given.
        return rule.forMs > 0 ? "the supply has not answered for " + secondsText(rule.forMs)
                              : "the supply does not answer";
    }
    std::string text = describe(condition);
    if (!event.value.empty()) text += " (now " + valueWithUnit(condition, event.value) + ")";
    return text;
}

// origin and errors are moved out of the rule set before its rule list is moved into the engine.
// Each move takes a different member, so none of them reads a moved-from value.
Guardian::Guardian(RuleSet rules, NumberLocale locale, Services services)
    : origin_(std::move(rules.origin)),
      errors_(std::move(rules.errors)),
      services_(std::move(services)),
      engine_(std::move(rules.rules), locale)
{
}

void Guardian::say(const std::string& line) const
{
    if (services_.say) services_.say(line);
}

// Events are acted on in the engine's order before the countdown runs. Under the mutex, a cancel
// from another thread waits for the whole tick to end.
void Guardian::tick(const TickReport& report)
{
    std::lock_guard lock(mutex_);
    for (const AlertEvent& event : engine_.evaluate(report)) act(event);
    // Runs on every tick, so a plan whose time is up goes out on the first tick at or after its
    // atMs.
    countDown(report.finishedAtMs);
}

// The line is said before any action is taken, so the journal records the event even when an
// action is refused or no desktop exists.
void Guardian::act(const AlertEvent& event)
{
    const Rule& rule = *event.rule;
    // Said whatever the actions, for the journal of a machine nobody watches.
    say("alert \"" + rule.name + "\" " + (event.kind == EventKind::Fired ? "fired: " : "cleared: ") + eventText(event));
    if (rule.has(Action::Notify)) notify(event);
    if (rule.has(Action::Command)) runCommand(event);
    if (rule.has(Action::PowerOff)) {
        if (event.kind == EventKind::Fired) {
            planPowerOff(event);
        } else if (powerOff_ && powerOff_->rule == rule.name) {
            powerOff_.reset();
            say("alert \"" + rule.name + "\" cleared: the power-off is called off");
            if (services_.desktop)
                services_.desktop->notify(kPowerOffKey, {"KVRNS: power-off called off",
                                                         "\"" + rule.name + "\" cleared: " + eventText(event),
                                                         false,
                                                         kClearedNoticeMs,
                                                         {}});
        }
    }
}

// Notices use the key "rule:" plus the name, so a rule's cleared notice replaces its fired one.
// Fired notices keep expireMs -1; cleared ones expire after kClearedNoticeMs.
void Guardian::notify(const AlertEvent& event)
{
    const Rule& rule = *event.rule;
    if (!services_.desktop) return;
    Notice notice;
    if (event.kind == EventKind::Fired) {
        notice.summary = "KVRNS: " + rule.name;
        notice.critical = critical(rule);
    } else {
        notice.summary = "KVRNS: " + rule.name + " is over";
        notice.expireMs = kClearedNoticeMs;
    }
    notice.body = eventText(event);
    // The dashboard action is added only when the owner offers one.
    if (services_.offerOpenDashboard) notice.actions.emplace_back(kActionOpenDashboard, "Open dashboard");
    services_.desktop->notify("rule:" + rule.name, notice);
}

// Without a runner, the command is only said. The run is keyed by the rule's name.
void Guardian::runCommand(const AlertEvent& event)
{
    const Rule& rule = *event.rule;
    if (!services_.commands) {
        say("alert \"" + rule.name + "\": no command is run here");
        return;
    }
    CommandRun run;
    run.key = rule.name;
    run.argv = rule.command;
    run.timeoutMs = rule.commandTimeoutMs;
    // KVRNS_CONDITION always describes the rule's firing condition, even for a cleared event.
    // KVRNS_TIME has whole-second precision; KVRNS_TIME_MS carries the exact stamp.
    run.environment = {
        {"KVRNS_RULE", rule.name},           {"KVRNS_EVENT", event.kind == EventKind::Fired ? "fired" : "cleared"},
        {"KVRNS_VALUE", event.value},        {"KVRNS_CONDITION", describe(rule.when)},
        {"KVRNS_TIME", utcText(event.atMs)}, {"KVRNS_TIME_MS", std::to_string(event.atMs)}};
    services_.commands->start(run);
}

void Guardian::planPowerOff(const AlertEvent& event)
{
    const Rule& rule = *event.rule;
    if (powerOff_) return;  // one is already counting down, and it is the earlier
    // The refusal is asked for when the rule fires, not when the grace ends. Without a desktop, a
    // fixed reason is given.
    const std::string refusal =
        services_.desktop ? services_.desktop->powerOffRefusal() : std::string("no system bus to reach logind");
    if (!refusal.empty()) {
        say("alert \"" + rule.name + "\": the computer cannot be powered off: " + refusal);
        return;
    }
    // The plan is due at the event's time plus the grace, e.g. 1000 + 30000 = 31000 ms. The
    // announcement step is reset so the new countdown's first notice is always shown.
    powerOff_ = PowerOffPlan{rule.name, event.atMs + rule.graceMs};
    lastAnnouncedSeconds_ = -1;
    say("alert \"" + rule.name + "\": the computer powers off in " + secondsText(rule.graceMs) +
        " unless it is cancelled (kvrns-cli alerts cancel)");
    // Runs at once, so the first countdown notice appears with the event. A grace of 0 powers off
    // within this call.
    countDown(event.atMs);
}

void Guardian::countDown(std::int64_t nowMs)
{
    if (!powerOff_) return;
    const std::int64_t left = powerOff_->atMs - nowMs;
    if (left <= 0) {
        // The name is copied because reset() destroys the plan. The plan is dropped before
        // power-off is asked for, so a refusal is not retried on the next tick.
        const std::string rule = powerOff_->rule;
        powerOff_.reset();
        std::string why;
        if (!services_.desktop || !services_.desktop->powerOff(&why))
            say("alert \"" + rule + "\": the power-off was refused: " + (why.empty() ? "no system bus" : why));
        else
            say("alert \"" + rule + "\": powering the computer off");
        return;
    }
    // Every ten seconds, then every second of the last ten.
    const std::int64_t seconds = (left + 999) / 1000;
    // For left = 25300 ms: seconds = 26300 / 1000 = 26, and step = (26 + 9) / 10 * 10 = 30. From
    // 21 to 30 s the step stays 30; from 10 s down the step is the seconds themselves.
    const std::int64_t step = seconds > 10 ? (seconds + 9) / 10 * 10 : seconds;
    // One notice per step. Ticks that land in the same step add nothing, and neither does the
    // second countDown call of a tick that just made the plan.
    if (step == lastAnnouncedSeconds_ || !services_.desktop) return;
    lastAnnouncedSeconds_ = step;
    services_.desktop->notify(kPowerOffKey, {"KVRNS will power this computer off in " + std::to_string(seconds) + " s",
                                             "Alert \"" + powerOff_->rule + "\". Choose Cancel to keep it running.",
                                             true,
                                             0,
                                             {{kActionCancel, "Cancel"}}});
}

bool Guardian::cancelPowerOff(const std::string& by)
{
    std::lock_guard lock(mutex_);
    // Returns false with nothing said or shown when no plan is pending.
    if (!powerOff_) return false;
    const std::string rule = powerOff_->rule;
    powerOff_.reset();
    say("alert \"" + rule + "\": the power-off was cancelled (" + by + ")");
    if (services_.desktop)
        services_.desktop->notify(kPowerOffKey, {"KVRNS: power-off cancelled",
                                                 "Alert \"" + rule + "\": cancelled (" + by + ").",
                                                 false,
                                                 kClearedNoticeMs,
                                                 {}});
    return true;
}

std::optional<PowerOffPlan> Guardian::powerOffPending() const
{
    std::lock_guard lock(mutex_);
    // Returned as a copy, taken under the lock, so the caller never sees a plan while it is being
    // changed.
    return powerOff_;
}

std::vector<RuleStatus> Guardian::status() const
{
    std::lock_guard lock(mutex_);
    // The engine's status holds pointers to its rules, so it is valid only while this guardian
    // lives.
    return engine_.status();
}

}  // namespace kvrns::alerts
