// kvrns-cli serve: the readings on /metrics for Prometheus, in the text
// format prometheus-cpp writes, served by libmicrohttpd.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/cli_internal.h"
#include "app/cli/feed.h"
#include "app/cli/metrics.h"
#include "app/cli/metrics_server.h"

namespace kvrns::cli {
namespace {

constexpr const char* kDefaultListen = "127.0.0.1:9877";

// HOST:PORT with a numeric IPv4 host or an IPv6 host in brackets, and a
// port 0..65535. Names are not looked up: say the address meant.
std::optional<ListenAddress> parseListen(const std::string& listen, std::string* problem)
{
    const auto fail = [&](std::string why) -> std::optional<ListenAddress> {
        *problem = "--listen takes HOST:PORT, such as 127.0.0.1:9877 or [::1]:9877, not '" + listen + "': " + why;
        return std::nullopt;
    };
    const auto colon = listen.rfind(':');
    if (colon == std::string::npos || colon == 0) return fail("no port");
    ListenAddress address;
    address.host = listen.substr(0, colon);
    const std::string portText = listen.substr(colon + 1);
    const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), address.port);
    if (portText.empty() || ec != std::errc() || end != portText.data() + portText.size() || address.port > 65535)
        return fail("the port is a number from 0 to 65535");
    if (address.host.front() == '[') {
        in6_addr six{};
        if (address.host.back() != ']' ||
            ::inet_pton(AF_INET6, address.host.substr(1, address.host.size() - 2).c_str(), &six) != 1)
            return fail("'" + address.host + "' is no IPv6 address");
        address.ipv6 = true;
        return address;
    }
    in_addr four{};
    if (::inet_pton(AF_INET, address.host.c_str(), &four) != 1)
        return fail("'" + address.host + "' is no IPv4 address (an IPv6 address goes in brackets)");
    return address;
}

// A port another program holds, said as such before the server tries.
bool portInUse(const ListenAddress& address)
{
    if (address.port == 0) return false;
    const int fd = ::socket(address.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    bool inUse = false;
    if (address.ipv6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(static_cast<std::uint16_t>(address.port));
        ::inet_pton(AF_INET6, address.host.substr(1, address.host.size() - 2).c_str(), &a.sin6_addr);
        inUse = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno == EADDRINUSE;
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(address.port));
        ::inet_pton(AF_INET, address.host.c_str(), &a.sin_addr);
        inUse = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno == EADDRINUSE;
    }
    ::close(fd);
    return inUse;
}

}  // namespace

int serve(Session& s)
{
    const double interval = intervalSeconds(s.options);
    const std::string listen = s.options.listen.value_or(kDefaultListen);
    std::string problem;
    const auto address = parseListen(listen, &problem);
    if (!address) return s.fail("kvrns-cli: " + problem);
    if (portInUse(*address))
        return s.fail("kvrns-cli: cannot listen on " + listen + ": port " + std::to_string(address->port) +
                      " is in use");

    Feed feed(s, interval);
    if (const auto status = feed.start(true)) return *status;
    // Stop requests wait for the end of a cycle from here on; never around
    // the opening of the settings and the supply above.
    s.env.catchStopRequests();

    auto metrics = std::make_shared<SupplyMetrics>(s.env.locale);
    const auto server = MetricsServer::start(
        *address, [metrics] { return metrics->text(); }, &problem);
    if (!server) return s.fail("kvrns-cli: cannot listen on " + listen + ": " + problem);
    s.env.err << "kvrns-cli: serving http://" << address->host << ':' << server->port() << "/metrics\n";

    SettingProblemNotes notes;
    for (int cycle = 1; !s.options.cyclesGiven || cycle <= s.options.cycles; ++cycle) {
        const auto next = feed.next();
        if (!next) break;
        const TickReport& report = *next;
        notes.tell(report, s.env);
        if (report.kind == TickKind::Failed) s.env.err << report.error << " (" << report.errorDetail << ")\n";
        if (report.kind == TickKind::Rediscovery)
            s.env.err << (report.devicePresent ? "supply found again\n" : "supply lost; searching\n");
        metrics->update(report);
    }
    return finish(s, kExitOk);
}

}  // namespace kvrns::cli
