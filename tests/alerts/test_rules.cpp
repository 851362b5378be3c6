// The rules file and the rule engine, on cycles with a made-up clock.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "alerts/alert_fixtures.h"
#include "alerts/alert_rules.h"
#include "alerts/rule_engine.h"

using namespace kvrns;
using namespace kvrns::alerts;
using kvrns::test::cycleAt;
using kvrns::test::missingAt;

namespace {

// Expects the text to hold exactly one valid rule. at(0) throws rather than reading past the end
// if there is none.
Rule ruleFrom(const std::string& toml)
{
    RuleSet set = parseRules(toml, "alerts.toml");
    EXPECT_TRUE(set.errors.empty()) << set.errors.front();
    EXPECT_EQ(set.rules.size(), 1u);
    return set.rules.at(0);
}

// Runs ticks through one rule; each event as "12s fired 97".
std::string eventsOf(const Rule& rule, const std::vector<TickReport>& ticks)
{
    // A new engine on each call, so no rule state carries over from one case to the next.
    RuleEngine engine({rule}, NumberLocale{'.'});
    std::ostringstream out;
    // Times are whole seconds from kAlertEpochMs. Events without a value, such as warning clears,
    // print as "2s cleared; ".
    for (const TickReport& tick : ticks)
        for (const AlertEvent& event : engine.evaluate(tick))
            out << (event.atMs - kvrns::test::kAlertEpochMs) / 1000 << "s "
                << (event.kind == EventKind::Fired ? "fired" : "cleared") << (event.value.empty() ? "" : " ")
                << event.value << "; ";
    return out.str();
}

TickReport hot(double t, const char* degrees)
{
    return cycleAt(t, {{"temperature2", degrees}});
}

}  // namespace

TEST(AlertRules, TheDocumentedSampleReadsAsWritten)
{
    const Rule rule = ruleFrom(R"(
[[rule]]
name = "hot"
when = "temperature2 > 95"          # a reading's JSON name
clear = "temperature2 < 90"
for = "10s"
actions = ["notify", "command", "poweroff"]
command = ["/usr/local/bin/psu-hot", "--page"]
grace = "60s"
)");
    EXPECT_EQ(rule.name, "hot");
    EXPECT_EQ(rule.when.kind, ConditionKind::Above);
    // `when.reading` is an index into kTelemetryFields, not a name.
    EXPECT_EQ(kTelemetryFields[rule.when.reading].name, "temperature2");
    EXPECT_EQ(rule.when.threshold, 95);
    ASSERT_TRUE(rule.clear);
    EXPECT_EQ(rule.clear->kind, ConditionKind::Below);
    EXPECT_EQ(rule.forMs, 10'000);
    EXPECT_EQ(rule.actions, (std::vector<Action>{Action::Notify, Action::Command, Action::PowerOff}));
    EXPECT_EQ(rule.command, (std::vector<std::string>{"/usr/local/bin/psu-hot", "--page"}));
    EXPECT_EQ(rule.graceMs, 60'000);
    EXPECT_EQ(rule.line, 2);
}

// Each text yields exactly one error. Errors about a key name that key's line, while a missing key
// points at the [[rule]] line. A rule with an error is dropped, so `rulesLeft` stays 0, except for
// the duplicate name, where the first rule is kept.
TEST(AlertRules, BadFilesNameTheLineAndTheKey)
{
    struct Case {
        const char* text;
        const char* error;
        std::size_t rulesLeft = 0;
    };
    const Case cases[] = {
        {"[[rule]]\nname = \"a\"\nwhen = \"temprature > 3\"\nactions = [\"notify\"]\n",
         "alerts.toml:3: rule \"a\": key 'when': 'temprature' is no reading"},
        {"[[rule]]\nname = \"a\"\nwhen = \"temperature >= 3\"\nactions = [\"notify\"]\n",
         "alerts.toml:3: rule \"a\": key 'when': '= 3' is no number"},
        {"[[rule]]\nname = \"a\"\nwhen = \"hot\"\nactions = [\"notify\"]\n", "key 'when': 'hot' is no condition"},
        {"[[rule]]\nname = \"a\"\nactions = [\"notify\"]\n", "alerts.toml:1: rule \"a\": key 'when': missing"},
        {"[[rule]]\nwhen = \"over-current\"\nactions = [\"notify\"]\n", "alerts.toml:1: key 'name': missing"},
        {"[[rule]]\nname = \"a\"\nwhen = \"over-current\"\nactions = [\"page\"]\n",
         "alerts.toml:4: rule \"a\": key 'actions': no such action"},
        {"[[rule]]\nname = \"a\"\nwhen = \"over-current\"\nactions = []\n", "key 'actions': must be a list"},
        {"[[rule]]\nname = \"a\"\nwhen = \"over-current\"\nactions = [\"command\"]\n",
         "key 'command': missing for the \"command\" action"},
        {"[[rule]]\nname = \"a\"\nwhen = \"over-current\"\nactions = [\"command\"]\ncommand = \"rm -rf /\"\n",
         "alerts.toml:5: rule \"a\": key 'command': must be a list"},
        {"[[rule]]\nname = \"a\"\nwhen = \"over-current\"\nactions = [\"poweroff\"]\ngrace = \"5s\"\n",
         "alerts.toml:5: rule \"a\": key 'grace': must be at least 10s"},
        {"[[rule]]\nname = \"a\"\nwhen = \"over-current\"\nfor = \"ten\"\nactions = [\"notify\"]\n",
         "alerts.toml:4: rule \"a\": key 'for': 'ten' is no duration"},
        {"[[rule]]\nname = \"a\"\nwhen = \"over-current\"\nactions = [\"notify\"]\nfour = \"10s\"\n",
         "alerts.toml:5: rule \"a\": key 'four': no such key"},
        {"[[rule]]\nname = \"a\"\nwhen = \"over-current\"\nactions = [\"notify\"]\n"
         "[[rule]]\nname = \"a\"\nwhen = \"over-voltage\"\nactions = [\"notify\"]\n",
         "alerts.toml:5: key 'name': a rule named \"a\" comes earlier", 1},
        {"[[rule]]\nname = \"a\"\nwhen = over-current\n", "alerts.toml:3: "},
        {"rule = 3\n", "alerts.toml:1: key 'rule': rules are written as [[rule]] tables"},
        {"[rules]\n", "alerts.toml:1: key 'rules': no such key"},
    };
    // Only a fragment of each error is checked, so a case can match just the location prefix, as
    // the unquoted value does.
    for (const Case& c : cases) {
        const RuleSet set = parseRules(c.text, "alerts.toml");
        ASSERT_EQ(set.errors.size(), 1u) << c.text;
        EXPECT_NE(set.errors.front().find(c.error), std::string::npos) << set.errors.front();
        EXPECT_EQ(set.rules.size(), c.rulesLeft) << c.text;
    }
}

TEST(AlertRules, AGoodRuleBesideABadOneStillApplies)
{
    const RuleSet set = parseRules(R"([[rule]]
name = "bad"
when = "over-current"
actions = ["mail"]

[[rule]]
name = "good"
when = "outputPower > 500"
actions = ["notify"]
)",
                                   "alerts.toml");
    // One error from the unknown "mail" action, yet the good rule after it is still kept.
    ASSERT_EQ(set.errors.size(), 1u);
    ASSERT_EQ(set.rules.size(), 1u);
    EXPECT_EQ(set.rules.front().name, "good");
}

TEST(AlertRules, WithoutAFileTheBuiltInRulesWatchTheWarningsAndASilentSupply)
{
    // A missing file is not an error: the four built-in rules are used and `origin` says so.
    const RuleSet set = loadRules("/nonexistent/kvrns/alerts.toml");
    EXPECT_EQ(set.origin, "built-in rules");
    ASSERT_EQ(set.rules.size(), 4u);
    EXPECT_EQ(set.rules[0].when.kind, ConditionKind::OverCurrent);
    EXPECT_EQ(set.rules[1].when.kind, ConditionKind::OverVoltage);
    EXPECT_EQ(set.rules[2].when.kind, ConditionKind::OverTemperature);
    EXPECT_EQ(set.rules[3].when.kind, ConditionKind::SupplyMissing);
    EXPECT_EQ(set.rules[3].forMs, 10'000);
    for (const Rule& rule : set.rules) EXPECT_EQ(rule.actions, std::vector<Action>{Action::Notify});
}

TEST(AlertRules, AFileThatIsNoRegularFileIsAnError)
{
    // A path that exists but is a directory gives an error and no rules, not the built-in set.
    const RuleSet set = loadRules("/");
    EXPECT_TRUE(set.rules.empty());
    ASSERT_EQ(set.errors.size(), 1u);
    EXPECT_NE(set.errors.front().find("directory"), std::string::npos) << set.errors.front();
}

#if !defined(_WIN32)  // the XDG folders; Windows has its Known Folders test
TEST(AlertRules, TheDefaultFileFollowsXdgConfigHome)
{
    // Builds an environment lookup from a fixed list. Any name not in the list reads as null, as
    // if unset.
    const auto env = [](std::initializer_list<std::pair<const char*, const char*>> vars) {
        return [vars](const char* name) -> const char* {
            for (const auto& [key, value] : vars)
                if (std::string(key) == name) return value;
            return nullptr;
        };
    };
    // XDG_CONFIG_HOME wins over HOME. Without it the path falls back to HOME/.config, and with
    // neither set there is no file.
    EXPECT_EQ(defaultRulesFile(env({{"XDG_CONFIG_HOME", "/c"}, {"HOME", "/h"}})), "/c/kvrns/alerts.toml");
    EXPECT_EQ(defaultRulesFile(env({{"HOME", "/h"}})), "/h/.config/kvrns/alerts.toml");
    EXPECT_EQ(defaultRulesFile(env({})), std::nullopt);
}
#endif

TEST(RuleEngine, FiresOnceAfterItsForTimeAndClearsOnceBelowItsClearLevel)
{
    const Rule rule = ruleFrom(
        "[[rule]]\nname = \"hot\"\nwhen = \"temperature2 > 95\"\nclear = \"temperature2 < 90\"\nfor = \"10s\"\n"
        "actions = [\"notify\"]\n");
    struct Case {
        const char* what;
        std::vector<TickReport> ticks;
        const char* events;
    };
    // "Cools": 95 at 9 s is not above 95, so the hold restarts at 15 s, and 24 s is only 9 s
    // later. "Again": after clearing at 11 s, a new 10 s hold runs from 12 s to 22 s. "Without the
    // reading": the gaps at 5, 6, 11 and 12 s neither reset the hold begun at 0 s nor clear the
    // rule.
    const Case cases[] = {
        {"holds 10 s: fires at the tenth second, once",
         {hot(0, "96"), hot(5, "97"), hot(10, "97.5"), hot(11, "98"), hot(12, "99")},
         "10s fired 97.5; "},
        {"cools before 10 s: nothing", {hot(0, "96"), hot(5, "97"), hot(9, "95"), hot(15, "96"), hot(24, "96")}, ""},
        {"hysteresis: 92 does not clear, 89.5 does, once",
         {hot(0, "96"), hot(10, "96"), hot(11, "92"), hot(12, "94"), hot(13, "89.5"), hot(14, "85")},
         "10s fired 96; 13s cleared 89.5; "},
        {"fires again after clearing",
         {hot(0, "96"), hot(10, "96"), hot(11, "80"), hot(12, "96"), hot(22, "96")},
         "10s fired 96; 11s cleared 80; 22s fired 96; "},
        {"a tick without the reading neither fires nor clears",
         {hot(0, "96"), cycleAt(5), missingAt(6), hot(10, "96"), missingAt(11), cycleAt(12), hot(13, "70")},
         "10s fired 96; 13s cleared 70; "},
    };
    for (const Case& c : cases) EXPECT_EQ(eventsOf(rule, c.ticks), c.events) << c.what;
}

TEST(RuleEngine, ConditionsOfEveryKind)
{
    using warnings::Warning;
    using warnings::WarningKind;
    // Builds a one-rule file from a condition and, when given, a `for` duration.
    const auto rule = [](const char* when, const char* forText = nullptr) {
        std::string toml = std::string("[[rule]]\nname = \"r\"\nwhen = \"") + when + "\"\nactions = [\"notify\"]\n";
        if (forText) toml += std::string("for = \"") + forText + "\"\n";
        return ruleFrom(toml);
    };
    const Warning ocp5V{WarningKind::OverCurrent, 2};
    const Warning ovp12{WarningKind::OverVoltage, 3};
    const Warning hotWarning{WarningKind::OverTemperature, 0};
    struct Case {
        const char* what;
        Rule rule;
        std::vector<TickReport> ticks;
        const char* events;
    };
    // Below 11.4: fires at 1 s and clears at 11.90 because there is no `clear` key. Over-voltage
    // fires at 2 s with the warning, holds while the fourth cycleAt argument counts up or the
    // warning returns, and clears at 6 s when that argument is 0 with no warning. Supply missing
    // from 1 s fires at 11 s, since 10.5 s is only 9.5 s in. In the last case the answer at 10 s
    // restarts the count, so 11 s to 20 s is only 9 s.
    const Case cases[] = {
        {"below, default for: the first cycle",
         rule("voltage12V < 11.4"),
         {cycleAt(0, {{"voltage12V", "12.00"}}), cycleAt(1, {{"voltage12V", "11.30"}}),
          cycleAt(2, {{"voltage12V", "11.35"}}), cycleAt(3, {{"voltage12V", "11.90"}})},
         "1s fired 11.30; 3s cleared 11.90; "},
        {"over-current names the rail and lasts while raised",
         rule("over-current"),
         {cycleAt(0, {}, {ocp5V}), cycleAt(1, {}, {ocp5V}), cycleAt(2)},
         "0s fired +5V; 2s cleared; "},
        {"over-voltage: from the warning, for as long as the cycles in a row go on",
         rule("over-voltage"),
         {cycleAt(0, {}, {}, 1), cycleAt(1, {}, {}, 2), cycleAt(2, {}, {ovp12}, 0), cycleAt(3, {}, {}, 1),
          cycleAt(4, {}, {}, 2), cycleAt(5, {}, {ovp12}, 0), cycleAt(6, {}, {}, 0)},
         "2s fired +12V1; 6s cleared; "},
        {"over-temperature",
         rule("over-temperature"),
         {cycleAt(0, {{"temperature2", "99"}}, {hotWarning}), cycleAt(1, {{"temperature2", "98"}})},
         "0s fired 99; 1s cleared; "},
        {"supply missing for 10 s, answered again",
         rule("supply missing", "10s"),
         {cycleAt(0), missingAt(1), missingAt(6), missingAt(10.5), missingAt(11), missingAt(12), cycleAt(13)},
         "11s fired; 13s cleared; "},
        {"a supply back before 10 s: nothing",
         rule("supply missing", "10s"),
         {missingAt(1), missingAt(9), cycleAt(10), missingAt(11), missingAt(20)},
         ""},
    };
    for (const Case& c : cases) EXPECT_EQ(eventsOf(c.rule, c.ticks), c.events) << c.what;
}

TEST(RuleEngine, ReadingsInTheUsersNumberForm)
{
    const Rule rule = ruleFrom("[[rule]]\nname = \"r\"\nwhen = \"inputWatt > 300.5\"\nactions = [\"notify\"]\n");
    // With ',' as the decimal mark, "300,25" reads as 300.25, not above 300.5, while "300,75"
    // fires. The threshold in the rules file is still written with '.'.
    RuleEngine engine({rule}, NumberLocale{','});
    EXPECT_TRUE(engine.evaluate(cycleAt(0, {{"inputWatt", "300,25"}})).empty());
    EXPECT_EQ(engine.evaluate(cycleAt(1, {{"inputWatt", "300,75"}})).size(), 1u);
    EXPECT_EQ(engine.status().front().state, RuleState::Firing);
}
