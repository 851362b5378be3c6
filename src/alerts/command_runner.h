// Runs a rule's command: an argument list started without a shell, the
// event in its environment, a time limit, at most one run per rule at a
// time. Nothing here waits for the command: a thread of its own watches
// each run, so the polling never does.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kvrns::alerts {

struct CommandRun {
    std::string key;                                               // runs under one key never overlap (the rule's name)
    std::vector<std::string> argv;                                 // the program, then its arguments
    std::vector<std::pair<std::string, std::string>> environment;  // added to the program's own
    std::int64_t timeoutMs = 30'000;
};

class CommandRunner {
public:
    // `say` tells a person what became of a run that did not end well; it
    // is called from the run's own thread.
    explicit CommandRunner(std::function<void(const std::string&)> say);
    // Ends what still runs (SIGTERM, then SIGKILL) and waits for it.
    ~CommandRunner();

    // False, and said, when the key's previous run has not ended or the
    // program could not be started.
    bool start(const CommandRun& run);

    // Waits until every run has ended; for tests and for ending.
    void waitAll();

private:
    struct Running;
    void watch(std::shared_ptr<Running> running, CommandRun run);

    std::function<void(const std::string&)> say_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Running>> running_;
    std::vector<std::thread> watchers_;
    bool ending_ = false;
};

}  // namespace kvrns::alerts
