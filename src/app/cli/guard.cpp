/*
 * Builds the alert guard for a supply this program owns, and answers the alerts command. The Guard
 * constructor loads the rules and wraps them in a GuardianService whose hooks print through say
 * and set resumed_ on a resume. It then starts an AlertLine on the first usable private folder's
 * socket, where other processes can query that guardian. alertsCommand either checks a rules file,
 * or asks each candidate socket in turn for status or cancel, and describes the rules locally when
 * no socket answers.
 */
#include "app/cli/guard.h"

#include "app/owner/private_folder.h"
#include "platform/local_line.h"

namespace kvrns::cli {

namespace {

// Where the owner's guardian may listen: the same folders, in the same
// order, as the dashboard's line.
std::vector<std::string> alertSockets(const Session& s, std::string* passedOver)
{
    std::vector<std::string> sockets;
    for (const std::string& folder : owner::usablePrivateFolders(s.env.getenv, owner::currentUid(), passedOver))
        sockets.push_back(platform::lineAddress(folder, alerts::kAlertSocketName));
    return sockets;
}

}  // namespace

Guard::Guard(Session& s) : s_(s)
{
    alerts::RuleSet rules = alerts::rulesFromOption(s.options.alerts, s.env.getenv);
    // Rule errors are printed, and the same rule set, errors included, still goes to the service.
    for (const std::string& error : rules.errors) say(error);
    service_ = std::make_unique<alerts::GuardianService>(
        std::move(rules), s.env.locale,
        alerts::GuardianService::Hooks{
            [this](const std::string& line) { say(line); }, {}, [this] { resumed_ = true; }, {}});
    std::string problem;
    const auto sockets = alertSockets(s, &problem);
    // Only the first folder is used, the same one alertsCommand asks first. With no usable folder
    // or a failed start, line_ stays null and the guard runs without answering queries.
    if (!sockets.empty()) line_ = alerts::AlertLine::start(sockets.front(), service_->guardian(), &problem);
    if (!line_) say("kvrns-cli alerts cannot reach this program's rules: " + problem);
}

Guard::~Guard() = default;

void Guard::say(const std::string& line)
{
    // Hooks can call say from the service's threads, so each line is written whole under the
    // mutex.
    std::lock_guard lock(sayMutex_);
    s_.env.err << "kvrns-cli: " << line << '\n';
}

void startGuard(Session& s)
{
    // A second call keeps the guard already in place.
    if (!s.guard) s.guard = std::make_shared<Guard>(s);
}

int alertsCommand(Session& s)
{
    const auto& words = s.options.operands;
    if (!words.empty() && words[0] == "check") {
        if (words.size() != 2) return s.fail("kvrns-cli: alerts check takes one FILE");
        std::error_code ec;
        if (!std::filesystem::exists(words[1], ec)) return s.fail("kvrns-cli: " + words[1] + ": no such file");
        const alerts::RuleSet set = alerts::loadRules(words[1]);
        for (const std::string& error : set.errors) s.env.err << error << '\n';
        if (!set.errors.empty()) return kExitError;
        s.env.out << words[1] << ": " << set.rules.size() << (set.rules.size() == 1 ? " rule" : " rules")
                  << ", no errors\n";
        return kExitOk;
    }
    // Only no operand or the single word cancel passes here; words.back() names the word that is
    // quoted back.
    if (words.size() > 1 || (words.size() == 1 && words[0] != "cancel"))
        return s.fail("kvrns-cli: alerts takes nothing, check FILE or cancel, not '" + words.back() + "'");
    const bool cancel = words.size() == 1;
    std::string problem;
    for (const std::string& socket : alertSockets(s, nullptr)) {
        if (const auto reply = alerts::askGuardian(socket, cancel ? "cancel" : "status", &problem)) {
            s.env.out << *reply;
            return kExitOk;
        }
    }
    if (cancel) return s.fail("kvrns-cli: no KVRNS program owns the supply, so no power-off is pending", kExitError);
    // Nobody runs the rules: what they would be.
    const alerts::RuleSet set = alerts::rulesFromOption(s.options.alerts, s.env.getenv);
    // This guardian is built only to render status text and is given no cycles; the exit status
    // still reflects any rule errors.
    alerts::Guardian idle(set, s.env.locale, {});
    s.env.out << "no KVRNS program owns the supply: the rules are not running\n" << alerts::statusText(idle, 0);
    return set.errors.empty() ? kExitOk : kExitError;
}

}  // namespace kvrns::cli
