#include "platform/stop_requests.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cmath>

namespace kvrns::platform {
namespace {

sigset_t stopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

// Held back while a cycle runs and taken while waiting between cycles, so
// a stop never cuts a row or an exchange in half. No handler and no flag
// shared with one.
void catchStopRequests()
{
    const sigset_t set = stopSignals();
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

bool waitUnlessStopped(double seconds)
{
    const sigset_t set = stopSignals();
    const auto whole = static_cast<time_t>(seconds);
    timespec left{whole, static_cast<long>(std::lround((seconds - static_cast<double>(whole)) * 1e9))};
    if (left.tv_nsec >= 1000000000L) left = {whole + 1, 0};
    while (true) {
        const auto before = std::chrono::steady_clock::now();
        const int taken = sigtimedwait(&set, nullptr, &left);
        if (taken == SIGINT || taken == SIGTERM) return false;
        if (taken < 0 && errno == EAGAIN) return true;  // the wait ran out
        // Interrupted by another signal: wait out the rest.
        const auto spent = std::chrono::steady_clock::now() - before;
        const auto rest = std::chrono::nanoseconds(left.tv_sec * 1000000000LL + left.tv_nsec) - spent;
        if (rest <= std::chrono::nanoseconds::zero()) return true;
        left = {static_cast<time_t>(rest.count() / 1000000000LL), static_cast<long>(rest.count() % 1000000000LL)};
    }
}

void keepStopRequestsOffThisThread()
{
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

}  // namespace kvrns::platform
