/*
 * Implements DesktopBus on Linux with sd-bus, keeping every bus on one worker thread. Public calls
 * post jobs to a queue and wake that thread through an eventfd. notify returns at once, while
 * powerOffRefusal, powerOff and flush block until their job has run. The worker loop runs queued
 * jobs in order and lets each open bus process pending messages, which is where the ActionInvoked
 * and PrepareForSleep callbacks fire; it then polls the eventfd and the bus descriptors. The
 * session and system buses are opened lazily, once each, and closed when the worker is destroyed.
 */
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "alerts/desktop_bus.h"

namespace kvrns::alerts {

namespace {

// 5,000,000 µs, that is 5 s, as the time limit for the Notify call.
constexpr std::uint64_t kCallTimeoutUs = 5'000'000;

// Prefers the bus error's message, then its name; otherwise result is a negative errno from
// sd-bus.
std::string busError(const sd_bus_error& error, int result)
{
    if (sd_bus_error_is_set(&error)) return std::string(error.message ? error.message : error.name);
    return std::strerror(-result);
}

struct BusHandle {
    sd_bus* bus = nullptr;
    ~BusHandle() { sd_bus_flush_close_unref(bus); }
};

}  // namespace

class DesktopBus::Worker {
public:
    // The thread starts in the body, after hooks_ and wake_ are set. The eventfd is nonblocking,
    // so draining it never waits.
    explicit Worker(Hooks hooks) : hooks_(std::move(hooks)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        thread_ = std::thread([this] { run(); });
    }

    ~Worker()
    {
        // Stopping is a job like any other, so jobs queued before it still run first.
        post([this] { stopping_ = true; });
        thread_.join();
        ::close(wake_);
    }

    void post(std::function<void()> job)
    {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        const std::uint64_t one = 1;
        // Adds one to the eventfd counter, which wakes the poll in waitForWork.
        [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
    }

    template <typename T>
    T ask(std::function<T()> job)
    {
        // The promise is held by a shared_ptr because std::function needs a copyable callable. The
        // caller blocks until the worker has run the job, so ask must not be called from the
        // worker thread itself.
        auto promise = std::make_shared<std::promise<T>>();
        auto answer = promise->get_future();
        post([promise, job = std::move(job)] { promise->set_value(job()); });
        return answer.get();
    }

    void notify(const std::string& key, const Notice& notice)
    {
        sd_bus* bus = session();
        if (!bus) return;
        sd_bus_message* call = nullptr;
        int r =
            sd_bus_message_new_method_call(bus, &call, "org.freedesktop.Notifications",
                                           "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify");
        const auto found = ids_.find(key);
        // Zero asks for a new notification; a known key's id asks the server to replace that
        // earlier notice instead of adding one.
        const std::uint32_t replaces = found == ids_.end() ? 0 : found->second;
        if (r >= 0)
            r = sd_bus_message_append(call, "susss", "KVRNS", replaces, "kvrns", notice.summary.c_str(),
                                      notice.body.c_str());
        if (r >= 0) r = sd_bus_message_open_container(call, 'a', "s");
        // Actions go as one flat string array, each action key followed by its label.
        for (const auto& [action, label] : notice.actions)
            if (r >= 0) r = sd_bus_message_append(call, "ss", action.c_str(), label.c_str());
        if (r >= 0) r = sd_bus_message_close_container(call);
        if (r >= 0)
            r = sd_bus_message_append(call, "a{sv}", 2, "urgency", "y", std::uint8_t(notice.critical ? 2 : 1),
                                      "desktop-entry", "s", "kvrns");
        if (r >= 0) r = sd_bus_message_append(call, "i", notice.expireMs);
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        if (r >= 0) r = sd_bus_call(bus, call, kCallTimeoutUs, &error, &reply);
        std::uint32_t id = 0;
        // Any success re-arms the one-time report, so a later failure is said again.
        if (r >= 0 && sd_bus_message_read(reply, "u", &id) >= 0) {
            ids_[key] = id;
            keys_[id] = key;
            notifyProblemTold_ = false;
        } else if (!notifyProblemTold_) {
            notifyProblemTold_ = true;
            say("desktop notifications cannot be sent: " + busError(error, r));
        }
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        sd_bus_message_unref(call);
    }

    std::string powerOffRefusal()
    {
        sd_bus* bus = system();
        if (!bus) return "the system bus cannot be reached: " + systemProblem_;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        int r = sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                                   "org.freedesktop.login1.Manager", "CanPowerOff", &error, &reply, "");
        const char* answer = nullptr;
        std::string refusal;
        // An empty result means logind answered yes; any other answer, or none at all, becomes the
        // reason.
        if (r < 0 || sd_bus_message_read(reply, "s", &answer) < 0)
            refusal = "logind does not answer: " + busError(error, r);
        else if (std::strcmp(answer, "yes") != 0)
            refusal =
                std::string("logind does not permit this user to power off unasked (CanPowerOff: ") + answer + ")";
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        return refusal;
    }

    bool powerOff(std::string* why)
    {
        sd_bus* bus = system();
        if (!bus) {
            *why = "the system bus cannot be reached: " + systemProblem_;
            return false;
        }
        sd_bus_error error = SD_BUS_ERROR_NULL;
        const int r = sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                                         "org.freedesktop.login1.Manager", "PowerOff", &error, nullptr, "b", 0);
        if (r < 0) *why = busError(error, r);
        sd_bus_error_free(&error);
        return r >= 0;
    }

private:
    void say(const std::string& line) const
    {
        if (hooks_.say) hooks_.say(line);
    }

    sd_bus* session()
    {
        // Tried once: a failure is said here once and never retried.
        if (session_.bus || sessionTried_) return session_.bus;
        sessionTried_ = true;
        const int r = sd_bus_open_user(&session_.bus);
        if (r < 0) {
            session_.bus = nullptr;
            say(std::string("desktop notifications cannot be sent: no session bus (") + std::strerror(-r) + ")");
            return nullptr;
        }
        // Signal callbacks run inside sd_bus_process on this thread, so ids_ and keys_ need no
        // lock.
        sd_bus_match_signal(session_.bus, nullptr, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                            "org.freedesktop.Notifications", "ActionInvoked", &Worker::onActionInvoked, this);
        return session_.bus;
    }

    sd_bus* system()
    {
        if (system_.bus || systemTried_) return system_.bus;
        systemTried_ = true;
        const int r = sd_bus_open_system(&system_.bus);
        if (r < 0) {
            system_.bus = nullptr;
            // Not said here; powerOffRefusal and powerOff put it into their own refusal or error.
            systemProblem_ = std::strerror(-r);
            return nullptr;
        }
        sd_bus_match_signal(system_.bus, nullptr, "org.freedesktop.login1", "/org/freedesktop/login1",
                            "org.freedesktop.login1.Manager", "PrepareForSleep", &Worker::onPrepareForSleep, this);
        return system_.bus;
    }

    static int onActionInvoked(sd_bus_message* message, void* self, sd_bus_error*)
    {
        auto* worker = static_cast<Worker*>(self);
        std::uint32_t id = 0;
        const char* action = nullptr;
        if (sd_bus_message_read(message, "us", &id, &action) < 0) return 0;
        // Only our own notifications' actions.
        if (worker->keys_.count(id) && worker->hooks_.actionInvoked) worker->hooks_.actionInvoked(action);
        return 0;
    }

    static int onPrepareForSleep(sd_bus_message* message, void* self, sd_bus_error*)
    {
        auto* worker = static_cast<Worker*>(self);
        int sleeping = 0;
        if (sd_bus_message_read(message, "b", &sleeping) >= 0 && worker->hooks_.prepareForSleep)
            worker->hooks_.prepareForSleep(sleeping != 0);
        return 0;
    }

    void run()
    {
        // Stop requests are the main thread's to take.
        sigset_t all;
        sigfillset(&all);
        // Blocking every signal on this thread leaves process signals to the other threads.
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        // The system bus is opened at once so that a resume is heard.
        if (hooks_.prepareForSleep) system();
        while (!stopping_) {
            runJobs();
            // sd_bus_process returns more than zero while it did work, so each bus is drained
            // before the thread sleeps.
            for (sd_bus* bus : {session_.bus, system_.bus})
                while (bus && sd_bus_process(bus, nullptr) > 0) {
                }
            if (stopping_) break;
            waitForWork();
        }
    }

    void runJobs()
    {
        std::deque<std::function<void()>> jobs;
        {
            std::lock_guard lock(mutex_);
            jobs.swap(jobs_);
        }
        for (auto& job : jobs) job();
    }

    void waitForWork()
    {
        // Room for the eventfd and the two buses.
        pollfd fds[3] = {{wake_, POLLIN, 0}};
        nfds_t count = 1;
        std::uint64_t timeoutUs = UINT64_MAX;
        for (sd_bus* bus : {session_.bus, system_.bus}) {
            if (!bus) continue;
            fds[count++] = {sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0};
            std::uint64_t until = 0;
            // Any pending bus timeout turns the wait into a 100 ms poll instead of an unbounded
            // one; the deadline itself is not used.
            if (sd_bus_get_timeout(bus, &until) >= 0 && until != UINT64_MAX) timeoutUs = 0;
        }
        ::poll(fds, count, timeoutUs == UINT64_MAX ? -1 : 100);
        std::uint64_t drained = 0;
        // Reading resets the counter, so several posts cause a single wake.
        [[maybe_unused]] const auto read = ::read(wake_, &drained, sizeof drained);
    }

    Hooks hooks_;
    int wake_;
    std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    BusHandle session_, system_;
    bool sessionTried_ = false, systemTried_ = false;
    std::string systemProblem_;
    bool notifyProblemTold_ = false;
    // ids_ maps a key to its notification id and keys_ the reverse; keys_ tells this program's
    // notifications' actions from those of others.
    std::map<std::string, std::uint32_t> ids_;
    std::map<std::uint32_t, std::string> keys_;
    std::thread thread_;
};

DesktopBus::DesktopBus(Hooks hooks) : worker_(std::make_unique<Worker>(std::move(hooks))) {}

DesktopBus::~DesktopBus() = default;

void DesktopBus::notify(const std::string& key, const Notice& notice)
{
    // Key and notice are copied into the job, so the caller's copies may go away at once.
    worker_->post([this, key, notice] { worker_->notify(key, notice); });
}

std::string DesktopBus::powerOffRefusal()
{
    return worker_->ask<std::string>([this] { return worker_->powerOffRefusal(); });
}

bool DesktopBus::powerOff(std::string* why)
{
    auto outcome = worker_->ask<std::pair<bool, std::string>>([this] {
        std::string problem;
        const bool ok = worker_->powerOff(&problem);
        return std::make_pair(ok, problem);
    });
    *why = outcome.second;
    return outcome.first;
}

void DesktopBus::flush()
{
    // A no-op job answered in order: when it returns, every job posted earlier has run.
    worker_->ask<bool>([] { return true; });
}

}  // namespace kvrns::alerts
