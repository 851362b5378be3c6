// kvrns-cli's end of the line to a running dashboard: a Unix socket in the
// user's private folder, or on Windows the dashboard's named pipe.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace kvrns::platform {
class LocalStream;
}

namespace kvrns::owner {

class DashboardClient {
public:
    // Nothing when no dashboard listens there: no socket, or one left behind
    // by a dashboard that has ended. Nothing too, with `refusal` saying why,
    // when the socket's folder is not private to this user or the process
    // listening belongs to another user: nothing it says is to be believed.
    static std::unique_ptr<DashboardClient> connect(const std::string& socketPath, std::string* refusal = nullptr);
    ~DashboardClient();
    DashboardClient(const DashboardClient&) = delete;
    DashboardClient& operator=(const DashboardClient&) = delete;

    // Sends one request line and waits at most `timeoutMs` for the reply
    // line; nothing, with `error` set, when the dashboard has ended, does
    // not answer in time or sends more than a line may hold.
    std::optional<std::string> exchange(const std::string& request, int timeoutMs, std::string* error);

    // The halves of an exchange, for a subscription's stream of lines.
    bool send(const std::string& request, std::string* error);
    struct Received {
        std::optional<std::string> line;
        bool timedOut = false;  // nothing yet; the line is still open
        std::string error;      // the line is gone or broken
    };
    Received receive(int timeoutMs);

private:
    // Whether a whole line came before the dashboard hung up.
    bool refusalWaiting();

    explicit DashboardClient(std::unique_ptr<platform::LocalStream> stream);
    std::unique_ptr<platform::LocalStream> stream_;
    std::string buffered_;  // bytes after the last reply line
};

}  // namespace kvrns::owner
