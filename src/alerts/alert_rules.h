// Alert rules: what to watch on the supply, how long it must hold, when it
// is over, and what to do. Read from alerts.toml:
//
//   [[rule]]
//   name = "hot"
//   when = "temperature2 > 95"     # a reading's JSON name, > or <, a number;
//                                  # or "over-current", "over-voltage",
//                                  # "over-temperature", "supply missing"
//   clear = "temperature2 < 90"    # optional; default: when no longer holds
//   for = "10s"                    # optional; default: the first cycle
//   actions = ["notify", "command", "poweroff"]
//   command = ["/usr/local/bin/psu-hot", "--page"]
//   timeout = "30s"                # optional, for command
//   grace = "60s"                  # for poweroff: at least 10s
//
// Without a file the built-in rules apply: the three warnings and a supply
// that has not answered for 10 s, each told by a notification.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvrns::alerts {

enum class ConditionKind { Above, Below, OverCurrent, OverVoltage, OverTemperature, SupplyMissing };

struct Condition {
    ConditionKind kind = ConditionKind::SupplyMissing;
    std::size_t reading = 0;  // Above and Below: the reading's index in kTelemetryFields
    double threshold = 0;     // Above and Below
    std::string text;         // as written
};

enum class Action { Notify, Command, PowerOff };

inline constexpr std::int64_t kDefaultGraceMs = 60'000;
inline constexpr std::int64_t kShortestGraceMs = 10'000;
inline constexpr std::int64_t kDefaultCommandTimeoutMs = 30'000;

struct Rule {
    std::string name;
    Condition when;
    std::optional<Condition> clear;  // none: cleared once `when` no longer holds
    std::int64_t forMs = 0;          // 0: fires on the first cycle it holds
    std::vector<Action> actions;
    std::vector<std::string> command;  // program and arguments, never a shell line
    std::int64_t commandTimeoutMs = kDefaultCommandTimeoutMs;
    std::int64_t graceMs = kDefaultGraceMs;
    int line = 0;  // where the rule starts in its file; 0 for a built-in rule

    bool has(Action action) const;
};

struct RuleSet {
    std::vector<Rule> rules;
    // One line each, "FILE:LINE: ..." naming the key; a rule with an error
    // is left out, the others still apply.
    std::vector<std::string> errors;
    std::string origin;  // the file, or "built-in rules"
};

// "temperature2 > 95", "over-current", "supply missing"; nothing, with
// `why` set, for anything else.
std::optional<Condition> parseCondition(std::string_view text, std::string* why);

// `origin` names the text in the errors.
RuleSet parseRules(std::string_view text, const std::string& origin);

// The file's rules; the built-in ones when there is no such file. A file
// that cannot be read is an error of the set, which then has no rules.
RuleSet loadRules(const std::filesystem::path& file);

RuleSet builtInRules();

// $XDG_CONFIG_HOME/kvrns/alerts.toml, else ~/.config/kvrns/alerts.toml;
// nothing when neither variable is set.
std::optional<std::filesystem::path> defaultRulesFile(const std::function<const char*(const char*)>& getenv);

// The rules an --alerts option asks for: "off" none, a file its rules, and
// without the option the user's file (defaultRulesFile), else the built-in ones.
RuleSet rulesFromOption(const std::optional<std::string>& option,
                        const std::function<const char*(const char*)>& getenv);

// "temperature2 > 95" as written, "over-current", "supply missing".
std::string describe(const Condition& condition);
std::string_view actionName(Action action);

}  // namespace kvrns::alerts
