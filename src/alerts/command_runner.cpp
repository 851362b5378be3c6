/*
 * Starts alert commands as child processes and watches each on a thread of its own, so start
 * returns at once. A Running record is shared between the map of runs by key and the run's
 * watcher. It carries the process and two flags: done, set by the watcher once the process is
 * over, and stop, set by the destructor to silence reports. The mutex guards the map, the thread
 * list and ending_. The destructor asks every live process to end and then joins all watchers
 * through waitAll.
 */
#include "alerts/command_runner.h"

#include <atomic>

#include "platform/process.h"
#include "platform/stop_requests.h"

namespace kvrns::alerts {

struct CommandRunner::Running {
    std::unique_ptr<platform::ChildProcess> process;
    std::atomic<bool> done{false};
    std::atomic<bool> stop{false};
};

namespace {

// Whole seconds print as seconds and anything else in milliseconds: 30000 gives "30s", 1500 gives
// "1500ms".
std::string durationText(std::int64_t ms)
{
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + "s" : std::to_string(ms) + "ms";
}

}  // namespace

CommandRunner::CommandRunner(std::function<void(const std::string&)> say) : say_(std::move(say)) {}

CommandRunner::~CommandRunner()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so that no start can add a run once ending has begun.
        ending_ = true;
        for (auto& [key, running] : running_) {
            running->stop = true;
            if (!running->done) running->process->askToEnd();
        }
    }
    waitAll();
}

void CommandRunner::waitAll()
{
    std::vector<std::thread> watchers;
    {
        std::lock_guard lock(mutex_);
        // Joins outside the lock so that start is not held up; threads started after the swap are
        // left for a later call.
        watchers.swap(watchers_);
    }
    for (std::thread& watcher : watchers) watcher.join();
}

bool CommandRunner::start(const CommandRun& run)
{
    const std::string program = run.argv.empty() ? std::string() : run.argv.front();
    std::lock_guard lock(mutex_);
    if (ending_) return false;
    // Only an unfinished run blocks the key; a finished one is replaced below.
    if (auto found = running_.find(run.key); found != running_.end() && !found->second->done) {
        say_("alert \"" + run.key + "\": its command " + program + " is still running; not started again");
        return false;
    }
    std::string error;
    // No shell, nothing to read from, a group of its own so that the time
    // limit ends what it started too; its output goes where ours goes.
    auto process = run.argv.empty() ? nullptr : platform::ChildProcess::start(run.argv, run.environment, &error);
    // An empty argv starts nothing and is reported with an empty program and error text.
    if (!process) {
        say_("alert \"" + run.key + "\": its command " + program + " could not be started: " + error);
        return false;
    }
    auto running = std::make_shared<Running>();
    running->process = std::move(process);
    running_[run.key] = running;
    // The watcher gets its own copies of the shared record and of the run.
    watchers_.emplace_back(&CommandRunner::watch, this, running, run);
    return true;
}

void CommandRunner::watch(std::shared_ptr<Running> running, CommandRun run)
{
    platform::keepStopRequestsOffThisThread();
    const std::string who = "alert \"" + run.key + "\": its command " + run.argv.front();
    platform::ChildProcess& process = *running->process;
    bool timedOut = false;
    // waitFor returning false means the process has not ended in time. It is then asked to end,
    // given 2000 ms, ended by force, and waited for once more.
    if (!process.waitFor(run.timeoutMs)) {
        timedOut = true;
        process.askToEnd();
        if (!process.waitFor(2000)) process.end();
        process.waitFor(-1);
    }
    // Marked done before any message so that start sees the key free; when the destructor has set
    // stop, nothing is said.
    running->done = true;
    if (running->stop) return;
    if (timedOut)
        say_(who + " took longer than " + durationText(run.timeoutMs) + " and was stopped");
    else if (const std::string how = process.howItEnded(); !how.empty())
        say_(who + " " + how);
}

}  // namespace kvrns::alerts
