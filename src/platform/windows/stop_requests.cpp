#include "platform/stop_requests.h"

#include <windows.h>

#include <cmath>

namespace kvrns::platform {
namespace {

// The console's control handler runs on a thread of its own: it only sets
// this event, which the main thread waits on between cycles.
HANDLE stopEvent()
{
    static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

BOOL WINAPI onConsoleControl(DWORD kind)
{
    SetEvent(stopEvent());
    if (kind == CTRL_C_EVENT || kind == CTRL_BREAK_EVENT) return TRUE;
    // Closing the console, logging off or shutting down ends the process as
    // soon as this returns: hold it while the main thread finishes its
    // cycle and returns (Windows allows about five seconds).
    Sleep(4500);
    return TRUE;
}

}  // namespace

void catchStopRequests()
{
    stopEvent();
    SetConsoleCtrlHandler(&onConsoleControl, TRUE);
}

bool waitUnlessStopped(double seconds)
{
    const auto ms = static_cast<DWORD>(std::lround(seconds * 1000.0));
    return WaitForSingleObject(stopEvent(), ms) == WAIT_TIMEOUT;
}

void keepStopRequestsOffThisThread()
{
    // Console control events go to a thread of their own anyway.
}

}  // namespace kvrns::platform
