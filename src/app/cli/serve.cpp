// kvrns-cli serve: the readings on /metrics for Prometheus, in the text
// format prometheus-cpp writes, served by libmicrohttpd.

#include <charconv>
#include <optional>
#include <string>

#include "app/cli/cli_internal.h"
#include "app/cli/feed.h"
#include "app/cli/metrics.h"
#include "app/cli/metrics_server.h"
#include "platform/sockets.h"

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

    if (!openHistoryRecorder(s)) return kExitError;
    Feed feed(s, interval);
    feed.guardOwnCycles();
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
