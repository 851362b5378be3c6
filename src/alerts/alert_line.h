// How `kvrns-cli alerts` reaches the guardian of whichever program owns the
// supply: the private line (a local socket in the user's private folder, a
// named pipe on Windows). The client sends one
// word on a line, "status" or "cancel"; the guardian answers with text to
// print and closes. Only a process of the same user is answered.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace kvrns::platform {
class LocalListener;
class LocalStream;
}  // namespace kvrns::platform

namespace kvrns::alerts {

class Guardian;

inline constexpr const char* kAlertSocketName = "alerts.socket";

class AlertLine {
public:
    // Listens at `path`; nothing, with `problem` set, when it cannot.
    static std::unique_ptr<AlertLine> start(const std::string& path, Guardian& guardian, std::string* problem);
    ~AlertLine();

private:
    AlertLine(std::unique_ptr<platform::LocalListener> listener, Guardian& guardian);
    void run();
    void answer(platform::LocalStream& client);

    std::unique_ptr<platform::LocalListener> listener_;
    Guardian& guardian_;
    std::unique_ptr<std::thread> thread_;
};

// The guardian's answer to `word`; nothing, with `problem` set, when no
// program listens at `path`.
std::optional<std::string> askGuardian(const std::string& path, const std::string& word, std::string* problem);

// The rules and their states as `kvrns-cli alerts` prints them.
std::string statusText(const Guardian& guardian, std::int64_t nowMs);

}  // namespace kvrns::alerts
