/*
 * Builds the guardian's parts in dependency order: the command runner, then the desktop bus with
 * hooks that call back into the guardian, then the guardian itself, which uses both.
 */
#include "alerts/guardian_service.h"

namespace kvrns::alerts {

GuardianService::GuardianService(RuleSet rules, NumberLocale locale, Hooks hooks) : hooks_(std::move(hooks))
{
    commands_ = std::make_unique<CommandRunner>(hooks_.say);
    DesktopBus::Hooks bus;
    bus.say = hooks_.say;
    // Actions come only for notifications the guardian sent, so after it exists.
    bus.actionInvoked = [this](const std::string& action) {
        if (action == kActionCancel) guardian_->cancelPowerOff("the notification's Cancel");
        if (action == kActionOpenDashboard && hooks_.openDashboard) hooks_.openDashboard();
    };
    // Only waking is passed on. Going to sleep, with true, is ignored.
    bus.prepareForSleep = [this](bool sleeping) {
        if (!sleeping && hooks_.resumed) hooks_.resumed();
    };
    bus.showNotice = hooks_.showNotice;
    desktop_ = std::make_unique<DesktopBus>(bus);
    guardian_ = std::make_unique<Guardian>(
        std::move(rules), locale,
        Guardian::Services{desktop_.get(), commands_.get(), hooks_.say, static_cast<bool>(hooks_.openDashboard)});
}

GuardianService::~GuardianService() = default;

}  // namespace kvrns::alerts
