// The HTTP server of `kvrns-cli serve`: one page, /metrics, on the address
// asked for, IPv4 or IPv6, through libmicrohttpd. Event-driven on one thread
// of its own, with a time limit on every connection and a bound on their
// number, so slow or idle connections never keep a scrape waiting.
#pragma once

#include <functional>
#include <memory>
#include <string>

struct MHD_Daemon;

namespace kvrns::cli {

struct ListenAddress {
    std::string host;  // as given: 127.0.0.1, [::1]
    unsigned port = 0;
    bool ipv6 = false;
};

// Whether another program holds the address's port: said as such before
// the server tries, which would only fail.
bool portInUse(const ListenAddress& address);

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

private:
    MetricsServer() = default;
    std::function<std::string()> page_;
    MHD_Daemon* daemon_ = nullptr;
};

}  // namespace kvrns::cli
