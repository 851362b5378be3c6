// The guardian's desktop on Windows: notifications through the program's
// own tray icon where it has one (the dashboard), else said on standard
// error; power-off through InitiateShutdown; sleep and resume through the
// power manager's callback, which needs no window.
#include <windows.h>

#include "alerts/desktop_bus.h"
#include "platform/windows/user.h"

namespace kvrns::alerts {
namespace {

// powrprof's suspend/resume callback (Windows 8 and later), looked up at
// run time: mingw's headers do not declare it.
using NotifyCallback = ULONG(CALLBACK*)(PVOID context, ULONG type, PVOID setting);
struct SubscribeParameters {
    NotifyCallback callback;
    PVOID context;
};
using RegisterFunction = DWORD(WINAPI*)(DWORD flags, HANDLE recipient, PVOID* registration);
using UnregisterFunction = DWORD(WINAPI*)(PVOID registration);
constexpr DWORD kDeviceNotifyCallback = 2;

// The shutdown privilege, switched on for this process; empty, or why not.
std::string enableShutdownPrivilege()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return platform::windows::errorText(GetLastError());
    TOKEN_PRIVILEGES wanted{};
    wanted.PrivilegeCount = 1;
    wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    std::string why;
    if (!LookupPrivilegeValueW(nullptr, L"SeShutdownPrivilege", &wanted.Privileges[0].Luid) ||
        !AdjustTokenPrivileges(token, FALSE, &wanted, 0, nullptr, nullptr))
        why = platform::windows::errorText(GetLastError());
    else if (GetLastError() == ERROR_NOT_ALL_ASSIGNED)
        why = "this user may not shut the computer down (no SeShutdownPrivilege)";
    CloseHandle(token);
    return why;
}

}  // namespace

class DesktopBus::Worker {
public:
    explicit Worker(Hooks hooks) : hooks_(std::move(hooks))
    {
        powrprof_ = LoadLibraryW(L"powrprof.dll");
        const auto registerFor = powrprof_ ? reinterpret_cast<RegisterFunction>(reinterpret_cast<void*>(
                                                 GetProcAddress(powrprof_, "PowerRegisterSuspendResumeNotification")))
                                           : nullptr;
        if (registerFor && hooks_.prepareForSleep) {
            parameters_ = {&Worker::onPowerEvent, this};
            if (registerFor(kDeviceNotifyCallback, &parameters_, &registration_) != ERROR_SUCCESS)
                registration_ = nullptr;
        }
        if (!registration_ && hooks_.prepareForSleep && hooks_.say)
            hooks_.say("alerts: sleep and resume cannot be followed on this system");
    }

    ~Worker()
    {
        const auto unregister = powrprof_ ? reinterpret_cast<UnregisterFunction>(reinterpret_cast<void*>(
                                                GetProcAddress(powrprof_, "PowerUnregisterSuspendResumeNotification")))
                                          : nullptr;
        if (registration_ && unregister) unregister(registration_);
        if (powrprof_) FreeLibrary(powrprof_);
    }

    const Hooks& hooks() const { return hooks_; }

private:
    static ULONG CALLBACK onPowerEvent(PVOID context, ULONG type, PVOID)
    {
        auto* self = static_cast<Worker*>(context);
        if (type == PBT_APMSUSPEND) self->hooks_.prepareForSleep(true);
        if (type == PBT_APMRESUMEAUTOMATIC) self->hooks_.prepareForSleep(false);
        return 0;
    }

    Hooks hooks_;
    HMODULE powrprof_ = nullptr;
    SubscribeParameters parameters_{};
    PVOID registration_ = nullptr;
};

DesktopBus::DesktopBus(Hooks hooks) : worker_(std::make_unique<Worker>(std::move(hooks))) {}

DesktopBus::~DesktopBus() = default;

void DesktopBus::notify(const std::string& key, const Notice& notice)
{
    const Hooks& hooks = worker_->hooks();
    if (hooks.showNotice) {
        hooks.showNotice(key, notice);
    } else if (hooks.say) {
        // A console program has no notification area: the journal is the console.
        hooks.say("alerts: " + notice.summary + (notice.body.empty() ? "" : ": " + notice.body));
    }
}

std::string DesktopBus::powerOffRefusal()
{
    return enableShutdownPrivilege();
}

bool DesktopBus::powerOff(std::string* why)
{
    if (const std::string refusal = enableShutdownPrivilege(); !refusal.empty()) {
        if (why) *why = refusal;
        return false;
    }
    // Planned, for a hardware reason: the event log says why it went down.
    const DWORD error =
        InitiateShutdownW(nullptr, const_cast<wchar_t*>(L"KVRNS: the power supply alert rule asked for it"), 0,
                          SHUTDOWN_POWEROFF | SHUTDOWN_FORCE_OTHERS,
                          SHTDN_REASON_MAJOR_HARDWARE | SHTDN_REASON_MINOR_POWER_SUPPLY | SHTDN_REASON_FLAG_PLANNED);
    if (error != ERROR_SUCCESS && why) *why = platform::windows::errorText(error);
    return error == ERROR_SUCCESS;
}

void DesktopBus::flush() {}

}  // namespace kvrns::alerts
