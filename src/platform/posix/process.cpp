/*
 * Starts a child program with posix_spawnp in a process group of its own, stdin on /dev/null and
 * no signals blocked. The child's environment is this process's plus the given pairs. A pidfd lets
 * waitFor wait for the end with a timeout; it then reaps the child with waitpid and keeps the
 * status for howItEnded. askToEnd and end signal the whole group, so processes the child started
 * get the signal too. The destructor reaps a child not yet reaped, waiting for it to end.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace kvrns::platform {
namespace {

std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& added)
{
    std::vector<std::string> env;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text(*entry);
        const bool replaced = std::any_of(added.begin(), added.end(), [&](const auto& pair) {
            // Matched on "NAME=", so a given PATH drops the inherited PATH entry while PATHEXT
            // stays; the given pairs come last, in their order.
            return text.compare(0, pair.first.size() + 1, pair.first + "=") == 0;
        });
        if (!replaced) env.push_back(text);
    }
    for (const auto& [name, value] : added) env.push_back(name + "=" + value);
    return env;
}

// The pointers point into texts, which must not change while they are used; the trailing nullptr
// ends the list as exec expects.
std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> out;
    for (std::string& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

struct ChildProcess::State {
    pid_t pid = -1;
    int pidfd = -1;
    bool reaped = false;
    int status = 0;
};

ChildProcess::ChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv,
                                                  const std::vector<std::pair<std::string, std::string>>& environment,
                                                  std::string* error)
{
    // Copies, because data() gives char* only on strings that are not const.
    std::vector<std::string> args = argv;
    std::vector<std::string> env = environmentWith(environment);
    auto argvPointers = pointers(args);
    auto envPointers = pointers(env);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    pid_t pid = -1;
    const int failed =
        ::posix_spawnp(&pid, args.front().c_str(), &actions, &attributes, argvPointers.data(), envPointers.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    // posix_spawnp returns its error number rather than setting errno.
    if (failed != 0) {
        if (error) *error = std::strerror(failed);
        return nullptr;
    }
    auto state = std::make_unique<State>();
    state->pid = pid;
    // By the system call: glibc 2.36 declares its wrapper without C linkage.
    state->pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(state)));
}

ChildProcess::~ChildProcess()
{
    if (!state_->reaped) {
        // waitpid without WNOHANG blocks until the child ends, so destroying a running child waits
        // for it.
        while (::waitpid(state_->pid, &state_->status, 0) < 0 && errno == EINTR) {
        }
    }
    if (state_->pidfd >= 0) ::close(state_->pidfd);
}

bool ChildProcess::waitFor(std::int64_t ms)
{
    if (state_->reaped) return true;
    if (state_->pidfd >= 0) {
        pollfd fd{state_->pidfd, POLLIN, 0};
        while (true) {
            // poll takes an int timeout, so ms is capped at 2^30 ms, about 12 days; a negative ms
            // waits with no limit.
            const int ready = ::poll(&fd, 1, static_cast<int>(std::min<std::int64_t>(ms, 1 << 30)));
            if (ready == 0) return false;
            // A readable pidfd means the child has ended, so the waitpid below returns at once.
            if (ready > 0 || errno != EINTR) break;
        }
    }
    while (::waitpid(state_->pid, &state_->status, 0) < 0 && errno == EINTR) {
    }
    // Once reaped, the pid may be reused by another process, so this flag keeps askToEnd and end
    // from signalling it.
    state_->reaped = true;
    return true;
}

void ChildProcess::askToEnd()
{
    // A negative pid signals the group made at spawn.
    if (!state_->reaped) ::kill(-state_->pid, SIGTERM);
}

void ChildProcess::end()
{
    if (!state_->reaped) ::kill(-state_->pid, SIGKILL);
}

std::string ChildProcess::howItEnded()
{
    const int status = state_->status;
    // A status still 0 before reaping reads as a clean exit; exit 3 gives "ended with exit status
    // 3".
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    if (WIFEXITED(status)) return "ended with exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("was ended by signal ") + ::strsignal(WTERMSIG(status));
    return "ended";
}

}  // namespace kvrns::platform
