// A program started without a shell, in a group of its own so that ending
// it ends what it started too (a process group, or on Windows a job).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kvrns::platform {

class ChildProcess {
public:
    // Starts argv[0] (looked up on the PATH) with the rest as its arguments
    // and `environment` added to this program's own; its standard input is
    // empty, its output goes where this program's goes. Nothing, with
    // `error` set, when it cannot be started.
    static std::unique_ptr<ChildProcess> start(const std::vector<std::string>& argv,
                                               const std::vector<std::pair<std::string, std::string>>& environment,
                                               std::string* error);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // True when it ended within `ms`.
    bool waitFor(std::int64_t ms);
    // Asks the group to end (SIGTERM; on Windows there is no asking, and the
    // job is ended), then ends it for good (SIGKILL).
    void askToEnd();
    void end();
    // After it ended: empty when it ended well, else how ("ended with exit
    // status 3", "was ended by signal Killed").
    std::string howItEnded();

private:
    struct State;
    explicit ChildProcess(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace kvrns::platform
