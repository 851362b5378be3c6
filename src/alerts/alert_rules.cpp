/*
 * Turns the TOML text of an alerts file into a RuleSet, or supplies a fixed set of notify-only
 * rules when there is no file. parseRules parses the whole document with toml++, then gives each
 * [[rule]] table to a RuleReader. The reader fills one Rule key by key and stops at the first
 * problem, which it turns into a "FILE:LINE: ..." error. Conditions go through parseCondition,
 * which the built-in rules also use. loadRules and rulesFromOption choose between the --alerts
 * option, the user's config folder and the built-in rules before any parsing happens.
 */
#include "alerts/alert_rules.h"

#include <toml++/toml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <sstream>

#include "common/duration.h"
#include "common/file_read.h"
#include "platform/folders.h"
#include "protocol/telemetry.h"

namespace kvrns::alerts {

namespace {

// Words a condition may be instead of a comparison; parseCondition matches them exactly, case
// included, after trimming spaces and tabs.
struct NamedCondition {
    std::string_view word;
    ConditionKind kind;
};
constexpr NamedCondition kNamedConditions[] = {
    {"over-current", ConditionKind::OverCurrent},
    {"over-voltage", ConditionKind::OverVoltage},
    {"over-temperature", ConditionKind::OverTemperature},
    {"supply missing", ConditionKind::SupplyMissing},
};

// Upper bound in bytes (256 × 1024 = 262144) handed to readRegularFile for an alerts file.
constexpr std::size_t kLargestRulesFile = 256 * 1024;

// Spellings of the actions, used both to read a rule's actions list and, the other way round, by
// actionName.
constexpr std::pair<std::string_view, Action> kActionNames[] = {
    {"notify", Action::Notify}, {"command", Action::Command}, {"poweroff", Action::PowerOff}};

// Strips spaces and tabs, but no other whitespace, from both ends: "  hot " gives "hot", and text
// of only blanks gives an empty view.
std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Comma-separated names of every telemetry field, in kTelemetryFields order, for the error about
// an unknown reading; the first name gets no leading separator.
std::string knownReadings()
{
    std::string names;
    for (const auto& field : kTelemetryFields) names += (names.empty() ? "" : ", ") + std::string(field.name);
    return names;
}

// One rule's table read into a Rule, or the first thing wrong with it.
class RuleReader {
public:
    RuleReader(const toml::table& table, const std::string& origin) : table_(table), origin_(origin) {}

    // Reads in a fixed order (name, unknown keys, conditions, durations, actions) and stops at the
    // first failing step, so each rule reports at most one error. The name comes first so that
    // later errors can name the rule. The line is recorded before anything can fail, so parseRules
    // can use it for a duplicate name.
    std::optional<Rule> read(std::string* error)
    {
        rule_.line = static_cast<int>(table_.source().begin.line);
        if (!readName() || !checkKeys() || !readConditions() || !readDurations() || !readActions()) {
            *error = error_;
            return std::nullopt;
        }
        return rule_;
    }

private:
    // Builds error_ as ORIGIN:LINE: rule "NAME": key 'KEY': MESSAGE, leaving out the rule part
    // while the name is unknown. The line is that of the offending node, or of the rule's table
    // when the key is absent. It always returns false, so callers can return its result directly.
    bool fail(const toml::node* node, std::string_view key, const std::string& message)
    {
        const auto line = node ? node->source().begin.line : table_.source().begin.line;
        error_ = origin_ + ":" + std::to_string(line) + ": ";
        if (!rule_.name.empty()) error_ += "rule \"" + rule_.name + "\": ";
        error_ += "key '" + std::string(key) + "': " + message;
        return false;
    }

    // Any key outside this list fails the whole rule, so a misspelt key is reported instead of
    // being ignored.
    bool checkKeys()
    {
        static const std::set<std::string_view> known = {"name",    "when",    "clear",   "for",
                                                         "actions", "command", "timeout", "grace"};
        for (auto&& [key, node] : table_)
            if (!known.count(key.str()))
                return fail(&node, key.str(),
                            "no such key (a rule has name, when, clear, for, actions, command, timeout, grace)");
        return true;
    }

    // The key's text; nothing (and `present` false) when absent.
    std::optional<std::string> text(std::string_view key, bool required, bool& ok)
    {
        // Both an absent key and a bad one return nothing; callers tell them apart by ok, which
        // only a wrong type or a missing required key sets to false.
        ok = true;
        const toml::node* node = table_.get(key);
        if (!node) {
            if (required) ok = fail(nullptr, key, "missing");
            return std::nullopt;
        }
        if (!node->is_string()) {
            ok = fail(node, key, "must be a text in quotes");
            return std::nullopt;
        }
        return node->as_string()->get();
    }

    bool readName()
    {
        bool ok = true;
        const auto name = text("name", true, ok);
        if (!ok) return false;
        // A name made only of spaces or tabs is refused, though the name kept is the text as
        // written, untrimmed.
        if (trimmed(*name).empty()) return fail(table_.get("name"), "name", "must not be empty");
        rule_.name = *name;
        return true;
    }

    bool readCondition(std::string_view key, bool required, std::optional<Condition>& into)
    {
        bool ok = true;
        const auto written = text(key, required, ok);
        // An absent optional key leaves into unset and succeeds; only a key that is present is
        // parsed.
        if (!ok || !written) return ok;
        std::string why;
        into = parseCondition(*written, &why);
        return into ? true : fail(table_.get(key), key, why);
    }

    bool readConditions()
    {
        std::optional<Condition> when;
        if (!readCondition("when", true, when) || !readCondition("clear", false, rule_.clear)) return false;
        // when is read as required, so once both reads succeed it always holds a value.
        rule_.when = *when;
        return true;
    }

    bool readDuration(std::string_view key, std::int64_t& into)
    {
        bool ok = true;
        const auto written = text(key, false, ok);
        // An absent key keeps the field's default: 0 for for, 30 s for timeout, 60 s for grace.
        if (!ok || !written) return ok;
        const auto ms = durationMs(*written);
        if (!ms) return fail(table_.get(key), key, "'" + *written + "' is no duration (such as 500ms, 10s, 2m, 1h)");
        into = *ms;
        return true;
    }

    bool readDurations()
    {
        if (!readDuration("for", rule_.forMs) || !readDuration("timeout", rule_.commandTimeoutMs) ||
            !readDuration("grace", rule_.graceMs))
            return false;
        // Checked whether or not poweroff is among the actions. The 60 s default passes, while
        // grace = "5s" (5000 ms) fails.
        if (rule_.graceMs < kShortestGraceMs)
            return fail(table_.get("grace"), "grace", "must be at least 10s, so a power-off can be cancelled");
        return true;
    }

    bool readActions()
    {
        const toml::node* node = table_.get("actions");
        if (!node) return fail(nullptr, "actions", "missing (any of \"notify\", \"command\", \"poweroff\")");
        const toml::array* list = node->as_array();
        if (!list || list->empty()) return fail(node, "actions", "must be a list such as [\"notify\"]");
        // Any item that is not one of the three words, a non-text item included, fails the rule; a
        // repeated action is kept once, in the order first written.
        for (const toml::node& item : *list) {
            const auto name = item.value<std::string>();
            const auto known = std::find_if(std::begin(kActionNames), std::end(kActionNames),
                                            [&](const auto& entry) { return name && entry.first == *name; });
            if (known == std::end(kActionNames))
                return fail(&item, "actions", "no such action (any of \"notify\", \"command\", \"poweroff\")");
            if (!rule_.has(known->second)) rule_.actions.push_back(known->second);
        }
        // command is checked only after all actions are known, since whether it is required or
        // forbidden depends on them.
        return readCommand();
    }

    bool readCommand()
    {
        const toml::node* node = table_.get("command");
        // A command key without the command action is an error rather than being ignored.
        if (!rule_.has(Action::Command)) {
            return node ? fail(node, "command", "given, but \"command\" is not among the actions") : true;
        }
        if (!node) return fail(nullptr, "command", "missing for the \"command\" action");
        const toml::array* list = node->as_array();
        if (!list || list->empty())
            return fail(node, "command", "must be a list: the program, then its arguments (no shell line)");
        for (const toml::node& item : *list) {
            const auto word = item.value<std::string>();
            if (!word) return fail(&item, "command", "every part must be a text in quotes");
            rule_.command.push_back(*word);
        }
        // Arguments after the program may be empty; only the program itself may not.
        if (rule_.command.front().empty()) return fail(node, "command", "the program is empty");
        return true;
    }

    // References to the parsed table and the origin: a RuleReader must not outlive them, which
    // holds in parseRules, where each reader is a temporary.
    const toml::table& table_;
    const std::string& origin_;
    Rule rule_;
    std::string error_;
};

}  // namespace

bool Rule::has(Action action) const
{
    return std::find(actions.begin(), actions.end(), action) != actions.end();
}

std::optional<Condition> parseCondition(std::string_view text, std::string* why)
{
    const std::string_view clean = trimmed(text);
    for (const auto& named : kNamedConditions)
        if (clean == named.word) return Condition{named.kind, 0, 0, std::string(clean)};

    // Otherwise the first < or > splits the text: "temperature2 > 95" gives the name
    // "temperature2" and the number "95", hence Above with threshold 95. "x >= 5" leaves "= 5" as
    // the number and fails.
    const auto op = clean.find_first_of("<>");
    if (op == std::string_view::npos) {
        *why = "'" + std::string(text) +
               "' is no condition: a reading, > or <, and a number (\"temperature2 > 95\"), or one of "
               "over-current, over-voltage, over-temperature, supply missing";
        return std::nullopt;
    }
    const std::string_view name = trimmed(clean.substr(0, op));
    const std::string_view number = trimmed(clean.substr(op + 1));
    const TelemetryField* field = findTelemetryField(name);
    if (!field) {
        *why = "'" + std::string(name) + "' is no reading (" + knownReadings() + ")";
        return std::nullopt;
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // from_chars must consume the whole number: "95 C" fails on the leftover text, and from_chars
    // does not accept a leading +. "inf" and "nan" parse, but isfinite rejects them.
    if (number.empty() || ec != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) {
        *why = "'" + std::string(number) + "' is no number (write it with a decimal point: 12.5)";
        return std::nullopt;
    }
    Condition condition;
    condition.kind = clean[op] == '>' ? ConditionKind::Above : ConditionKind::Below;
    // The reading is stored as the field's position in kTelemetryFields, derived from the pointer
    // that findTelemetryField returned.
    condition.reading = static_cast<std::size_t>(field - kTelemetryFields.data());
    condition.threshold = value;
    // The trimmed text is kept, and describe returns it.
    condition.text = std::string(clean);
    return condition;
}

RuleSet parseRules(std::string_view text, const std::string& origin)
{
    RuleSet set;
    set.origin = origin;
    toml::table document;
    try {
        // A syntax error anywhere gives one error with the parser's line and no rules at all.
        document = toml::parse(text, origin);
    } catch (const toml::parse_error& e) {
        set.errors.push_back(origin + ":" + std::to_string(e.source().begin.line) + ": " +
                             std::string(e.description()));
        return set;
    }
    // Stray top-level keys are reported but do not stop the rules from being read.
    for (auto&& [key, node] : document)
        if (key.str() != "rule")
            set.errors.push_back(origin + ":" + std::to_string(node.source().begin.line) + ": key '" +
                                 std::string(key.str()) + "': no such key (rules are written as [[rule]] tables)");
    const toml::node* rules = document.get("rule");
    if (!rules) return set;
    const toml::array* list = rules->as_array();
    // rule = 1 or a single [rule] table ends up here, and the whole set then has no rules.
    if (!list || !list->is_array_of_tables()) {
        set.errors.push_back(origin + ":" + std::to_string(rules->source().begin.line) +
                             ": key 'rule': rules are written as [[rule]] tables");
        return set;
    }
    std::set<std::string> names;
    for (const toml::node& item : *list) {
        std::string error;
        auto rule = RuleReader(*item.as_table(), origin).read(&error);
        // The first rule keeps its name, and each later rule with the same name is dropped with an
        // error at its own line.
        if (rule && !names.insert(rule->name).second)
            error = origin + ":" + std::to_string(rule->line) + ": key 'name': a rule named \"" + rule->name +
                    "\" comes earlier in the file";
        // A rule with any error is skipped; the others still apply.
        if (!error.empty()) {
            set.errors.push_back(error);
            continue;
        }
        set.rules.push_back(std::move(*rule));
    }
    return set;
}

RuleSet loadRules(const std::filesystem::path& file)
{
    std::error_code ec;
    // Only a file known not to exist falls back to the built-in rules. If existence cannot be
    // checked (ec set), the read below is tried and its problem is reported.
    if (!std::filesystem::exists(file, ec) && !ec) return builtInRules();
    const FileText read = readRegularFile(file, kLargestRulesFile);
    // A file that cannot be read gives a set with one error and no rules, not the built-in ones.
    if (!read.text) {
        RuleSet set;
        set.origin = file.string();
        set.errors.push_back(file.string() + ": " + read.problem);
        return set;
    }
    return parseRules(*read.text, file.string());
}

RuleSet builtInRules()
{
    RuleSet set;
    set.origin = "built-in rules";
    const auto add = [&](std::string name, std::string_view when, std::int64_t forMs) {
        Rule rule;
        rule.name = std::move(name);
        std::string why;
        // Dereferenced without a check: each built-in condition text is one of the named words,
        // which parseCondition always accepts.
        rule.when = *parseCondition(when, &why);
        rule.forMs = forMs;
        rule.actions = {Action::Notify};
        set.rules.push_back(std::move(rule));
    };
    add("over-current", "over-current", 0);
    add("over-voltage", "over-voltage", 0);
    add("over-temperature", "over-temperature", 0);
    // 10'000 ms: the supply must stay missing for 10 s before it is told.
    add("supply not answering", "supply missing", 10'000);
    return set;
}

std::optional<std::filesystem::path> defaultRulesFile(const std::function<const char*(const char*)>& getenv)
{
    const platform::UserFolder config = platform::configFolder(getenv);
    // An empty config folder means there is no default file, and rulesFromOption then uses the
    // built-in rules.
    if (config.path.empty()) return std::nullopt;
    return config.path / "kvrns" / "alerts.toml";
}

RuleSet rulesFromOption(const std::optional<std::string>& option, const std::function<const char*(const char*)>& getenv)
{
    // Only the exact option text off turns alerts off; the result has no rules and no errors.
    if (option == std::optional<std::string>("off")) {
        RuleSet none;
        none.origin = "none (--alerts off)";
        return none;
    }
    const auto file = option ? std::optional<std::filesystem::path>(*option) : defaultRulesFile(getenv);
    // An explicit path that does not exist also falls back to the built-in rules, through
    // loadRules.
    return file ? loadRules(*file) : builtInRules();
}

std::string describe(const Condition& condition)
{
    return condition.text;
}

std::string_view actionName(Action action)
{
    for (const auto& [name, value] : kActionNames)
        if (value == action) return name;
    // Reached only for a value that is not in kActionNames.
    return "?";
}

}  // namespace kvrns::alerts
