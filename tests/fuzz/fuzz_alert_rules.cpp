// The alert rules file: any text is read into rules or refused with errors
// that name where; a rule taken is whole (a name, a condition, actions, a
// command where it runs one, a grace of at least 10 s).
#include <string>

#include "alerts/alert_rules.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kvrns;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const alerts::RuleSet set = alerts::parseRules(text, "alerts.toml");
    for (const std::string& error : set.errors)
        fuzz::check(error.rfind("alerts.toml", 0) == 0, "an error that does not say where: " + error);
    for (const alerts::Rule& rule : set.rules) {
        fuzz::check(!rule.name.empty(), "a rule without a name");
        fuzz::check(!rule.actions.empty(), "a rule without actions");
        fuzz::check(!rule.has(alerts::Action::Command) || !rule.command.empty(), "a command rule without a command");
        fuzz::check(rule.graceMs >= alerts::kShortestGraceMs, "a grace under 10 s");
        fuzz::check(rule.forMs >= 0, "a negative for-time");
    }
    return 0;
}
