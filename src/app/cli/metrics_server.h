// The HTTP server of `kvrns-cli serve`: /metrics, and the web view (a page,
// /api/status, /api/history and /events, a server-sent-event stream of
// cycles), on the address asked for, IPv4 or IPv6, through libmicrohttpd.
// Event-driven on one thread of its own, with a time limit on every
// connection (idle, and for its request's headers however slowly they
// trickle in), a bound on their number and on those of one address, so slow
// or idle connections from one place never keep a scrape from another
// waiting. An event stream waits suspended between cycles: a viewer costs
// no wake-up until there is something to send.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sockets.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace kvrns::cli {

struct ListenAddress {
    std::string host;  // as given: 127.0.0.1, [::1]
    unsigned port = 0;
    bool ipv6 = false;
};

// Whether another program holds the address's port: said as such before
// the server tries, which would only fail.
bool portInUse(const ListenAddress& address);

// Why the address cannot be listened on, as a person reads it: permission,
// an address not on this machine, a port in use.
std::string bindProblem(const ListenAddress& address);

// The web view's answers, called on the server's thread. Read-only: nothing
// in it reaches the supply.
struct WebView {
    std::function<std::string()> status;  // the latest cycle as status --json prints it; "null" before one
    // The stored spans since `since` ("1h", a local time) at `step` ("1m";
    // empty: every cycle) as a JSON array; nothing, with `problem` and the
    // HTTP status set, when the question is wrong or the file unreadable.
    std::function<std::optional<std::string>(const std::string& since, const std::string& step, std::string* problem,
                                             unsigned* status)>
        history;
    // Every request of the view must carry it (Authorization: Bearer, or
    // ?token=); without one only loopback names are answered as the host,
    // so a web page elsewhere cannot reach the view through its own name.
    std::optional<std::string> token;
};

struct EventClient;

class MetricsServer {
public:
    // Serves `page()` (Prometheus's text format) at /metrics and, with
    // `web`, the web view; null with `error` set when it cannot listen.
    // `page` is called on the server's thread.
    static std::unique_ptr<MetricsServer> start(const ListenAddress& address, std::function<std::string()> page,
                                                std::optional<WebView> web, std::string* error);
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    // The port listened on, also when 0 was asked for.
    unsigned port() const;

    // Called from the server's thread as connections come and requests end.
    void connectionStarted(MHD_Connection* connection, platform::SocketHandle fd);
    void headersComplete(MHD_Connection* connection);
    void requestEnded(MHD_Connection* connection);
    void connectionClosed(MHD_Connection* connection);
    std::string page() const { return page_(); }
    const std::optional<WebView>& web() const { return web_; }

    // The event streams open now: worth building an event for only when
    // there are any.
    int viewers() const { return viewers_; }
    // A cycle for every open event stream (one JSON object, no line end).
    void publishEvent(std::string json);
    // For the streams' callbacks on the server's thread.
    void viewerCame() { ++viewers_; }
    void viewerGone() { --viewers_; }
    long nextEventBytes(EventClient& client, char* buffer, std::size_t most);

private:
    MetricsServer() = default;
    // Every request must have sent its headers within a few seconds of its
    // connection (or of the previous request on it), however slowly it
    // trickles them in; one that has not is cut off.
    void enforceDeadlines();

    struct Pending {
        platform::SocketHandle fd = platform::kNoSocket;
        std::chrono::steady_clock::time_point since;
        bool waitingForHeaders = true;
    };
    std::function<std::string()> page_;
    std::optional<WebView> web_;
    std::atomic<int> viewers_{0};
    std::mutex eventMutex_;
    std::string latestEvent_;
    std::uint64_t eventSequence_ = 0;
    std::vector<MHD_Connection*> waiting_;  // suspended until the next event
    bool eventsEnded_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<MHD_Connection*, Pending> pending_;
    bool stopping_ = false;
    std::thread watchdog_;
    MHD_Daemon* daemon_ = nullptr;
};

}  // namespace kvrns::cli
