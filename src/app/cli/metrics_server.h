// The HTTP server of `kvrns-cli serve`: one page, /metrics, on the address
// asked for, IPv4 or IPv6, through libmicrohttpd. Event-driven on one thread
// of its own, with a time limit on every connection (idle, and for its
// request's headers however slowly they trickle in), a bound on their number
// and on those of one address, so slow or idle connections from one place
// never keep a scrape from another waiting.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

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

class MetricsServer {
public:
    // Serves `page()` (Prometheus's text format) at /metrics; null with
    // `error` set when it cannot listen. `page` is called on the server's
    // thread.
    static std::unique_ptr<MetricsServer> start(const ListenAddress& address, std::function<std::string()> page,
                                                std::string* error);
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
    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<MHD_Connection*, Pending> pending_;
    bool stopping_ = false;
    std::thread watchdog_;
    MHD_Daemon* daemon_ = nullptr;
};

}  // namespace kvrns::cli
