#include "alerts/command_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace kvrns::alerts {

struct CommandRunner::Running {
    pid_t pid = -1;
    int pidfd = -1;
    std::atomic<bool> done{false};
    std::atomic<bool> stop{false};
};

namespace {

std::vector<std::string> environmentFor(const CommandRun& run)
{
    std::vector<std::string> env;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text(*entry);
        const bool replaced = std::any_of(run.environment.begin(), run.environment.end(), [&](const auto& pair) {
            return text.compare(0, pair.first.size() + 1, pair.first + "=") == 0;
        });
        if (!replaced) env.push_back(text);
    }
    for (const auto& [name, value] : run.environment) env.push_back(name + "=" + value);
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> out;
    for (std::string& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

std::string exitText(int status)
{
    if (WIFEXITED(status)) return "ended with exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("was ended by signal ") + ::strsignal(WTERMSIG(status));
    return "ended";
}

std::string durationText(std::int64_t ms)
{
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + "s" : std::to_string(ms) + "ms";
}

// True when the run ended within `ms`.
bool waitFor(int pidfd, std::int64_t ms)
{
    pollfd fd{pidfd, POLLIN, 0};
    while (true) {
        const int ready = ::poll(&fd, 1, static_cast<int>(std::min<std::int64_t>(ms, 1 << 30)));
        if (ready >= 0) return ready > 0;
        if (errno != EINTR) return true;
    }
}

}  // namespace

CommandRunner::CommandRunner(std::function<void(const std::string&)> say) : say_(std::move(say)) {}

CommandRunner::~CommandRunner()
{
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
        for (auto& [key, running] : running_) {
            running->stop = true;
            if (!running->done) ::kill(running->pid, SIGTERM);
        }
    }
    waitAll();
}

void CommandRunner::waitAll()
{
    std::vector<std::thread> watchers;
    {
        std::lock_guard lock(mutex_);
        watchers.swap(watchers_);
    }
    for (std::thread& watcher : watchers) watcher.join();
}

bool CommandRunner::start(const CommandRun& run)
{
    const std::string program = run.argv.empty() ? std::string() : run.argv.front();
    std::lock_guard lock(mutex_);
    if (ending_) return false;
    if (auto found = running_.find(run.key); found != running_.end() && !found->second->done) {
        say_("alert \"" + run.key + "\": its command " + program + " is still running; not started again");
        return false;
    }
    std::vector<std::string> argv = run.argv;
    std::vector<std::string> env = environmentFor(run);
    auto argvPointers = pointers(argv);
    auto envPointers = pointers(env);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    // Nothing to read from; what it prints goes where the program's own output goes.
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    // Its own process group, so the time limit ends what it started too.
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    pid_t pid = -1;
    const int error =
        ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argvPointers.data(), envPointers.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        say_("alert \"" + run.key + "\": its command " + program + " could not be started: " + std::strerror(error));
        return false;
    }
    auto running = std::make_shared<Running>();
    running->pid = pid;
    // By the system call: glibc 2.36 declares its wrapper without C linkage.
    running->pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    running_[run.key] = running;
    watchers_.emplace_back(&CommandRunner::watch, this, running, run);
    return true;
}

void CommandRunner::watch(std::shared_ptr<Running> running, CommandRun run)
{
    sigset_t all;  // stop requests are the main thread's to take
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    const std::string who = "alert \"" + run.key + "\": its command " + run.argv.front();
    bool timedOut = false;
    if (running->pidfd >= 0 && !waitFor(running->pidfd, run.timeoutMs)) {
        timedOut = true;
        ::kill(-running->pid, SIGTERM);
        if (!waitFor(running->pidfd, 2000)) ::kill(-running->pid, SIGKILL);
    }
    int status = 0;
    while (::waitpid(running->pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (running->pidfd >= 0) ::close(running->pidfd);
    running->done = true;
    if (running->stop) return;
    if (timedOut)
        say_(who + " took longer than " + durationText(run.timeoutMs) + " and was stopped");
    else if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        say_(who + " " + exitText(status));
}

}  // namespace kvrns::alerts
