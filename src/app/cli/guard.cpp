#include "app/cli/guard.h"

#include "app/owner/private_folder.h"

namespace kvrns::cli {

namespace {

// Where the owner's guardian may listen: the same folders, in the same
// order, as the dashboard's line.
std::vector<std::string> alertSockets(const Session& s, std::string* passedOver)
{
    std::vector<std::string> sockets;
    for (const std::string& folder : owner::usablePrivateFolders(s.env.getenv, owner::currentUid(), passedOver))
        sockets.push_back(folder + "/" + alerts::kAlertSocketName);
    return sockets;
}

}  // namespace

alerts::RuleSet rulesFor(const Session& s)
{
    if (s.options.alerts == std::optional<std::string>("off")) {
        alerts::RuleSet none;
        none.origin = "none (--alerts off)";
        return none;
    }
    const auto file = alertsFile(s);
    return file ? alerts::loadRules(*file) : alerts::builtInRules();
}

std::optional<std::filesystem::path> alertsFile(const Session& s)
{
    if (s.options.alerts) {
        if (*s.options.alerts == "off") return std::nullopt;
        return std::filesystem::path(*s.options.alerts);
    }
    return alerts::defaultRulesFile(s.env.getenv);
}

Guard::Guard(Session& s) : s_(s)
{
    alerts::RuleSet rules = rulesFor(s);
    for (const std::string& error : rules.errors) say(error);
    commands_ = std::make_unique<alerts::CommandRunner>([this](const std::string& line) { say(line); });
    alerts::DesktopBus::Hooks hooks;
    hooks.say = [this](const std::string& line) { say(line); };
    hooks.actionInvoked = [this](const std::string& action) {
        if (action == alerts::kActionCancel) guardian_->cancelPowerOff("the notification's Cancel");
    };
    hooks.prepareForSleep = [this](bool sleeping) {
        if (!sleeping) resumed_ = true;
    };
    desktop_ = std::make_unique<alerts::DesktopBus>(hooks);
    guardian_ = std::make_unique<alerts::Guardian>(
        std::move(rules), s.env.locale,
        alerts::Guardian::Services{desktop_.get(), commands_.get(), [this](const std::string& line) { say(line); },
                                   false});
    std::string problem;
    const auto sockets = alertSockets(s, &problem);
    if (!sockets.empty()) line_ = alerts::AlertLine::start(sockets.front(), *guardian_, &problem);
    if (!line_) say("kvrns-cli alerts cannot reach this program's rules: " + problem);
}

Guard::~Guard()
{
    line_.reset();
}

void Guard::say(const std::string& line)
{
    std::lock_guard lock(sayMutex_);
    s_.env.err << "kvrns-cli: " << line << '\n';
}

void startGuard(Session& s)
{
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
    if (words.size() > 1 || (words.size() == 1 && words[0] != "cancel"))
        return s.fail("kvrns-cli: alerts takes nothing, check FILE or cancel, not '" + words.back() + "'");
    const bool cancel = words.size() == 1;
    std::string problem;
    for (const std::string& socket : alertSockets(s, nullptr)) {
        std::error_code ec;
        if (!std::filesystem::exists(socket, ec)) continue;
        if (const auto reply = alerts::askGuardian(socket, cancel ? "cancel" : "status", &problem)) {
            s.env.out << *reply;
            return kExitOk;
        }
    }
    if (cancel) return s.fail("kvrns-cli: no KVRNS program owns the supply, so no power-off is pending", kExitError);
    // Nobody runs the rules: what they would be.
    const alerts::RuleSet set = rulesFor(s);
    alerts::Guardian idle(set, s.env.locale, {});
    s.env.out << "no KVRNS program owns the supply: the rules are not running\n" << alerts::statusText(idle, 0);
    return set.errors.empty() ? kExitOk : kExitError;
}

}  // namespace kvrns::cli
