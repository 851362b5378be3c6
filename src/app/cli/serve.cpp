// kvrns-cli serve: the readings on /metrics for Prometheus, in the text
// format prometheus-cpp writes, and a live web view of them, served by
// libmicrohttpd.

#include <charconv>
#include <mutex>
#include <optional>
#include <string>

#include "app/cli/cli_internal.h"
#include "app/cli/feed.h"
#include "app/cli/metrics.h"
#include "app/cli/metrics_server.h"
#include "common/file_read.h"
#include "history/history_store.h"
#include "platform/sockets.h"

namespace kvrns::cli {
namespace {

// Loopback by default, where the web view is served even without a token.
constexpr const char* kDefaultListen = "127.0.0.1:9877";

// HOST:PORT with a numeric IPv4 host or an IPv6 host in brackets, and a
// port 0..65535. Names are not looked up: say the address meant.
std::optional<ListenAddress> parseListen(const std::string& listen, std::string* problem)
{
    // Sets `problem` and returns nullopt, so that each check below ends in a single return.
    const auto fail = [&](std::string why) -> std::optional<ListenAddress> {
        *problem = "--listen takes HOST:PORT, such as 127.0.0.1:9877 or [::1]:9877, not '" + listen + "': " + why;
        return std::nullopt;
    };
    // The last colon, so "[::1]:9877" splits into "[::1]" and "9877". A colon at 0 means an empty
    // host, which the front() call below relies on never seeing.
    const auto colon = listen.rfind(':');
    if (colon == std::string::npos || colon == 0) return fail("no port");
    ListenAddress address;
    address.host = listen.substr(0, colon);
    const std::string portText = listen.substr(colon + 1);
    // `from_chars` into an unsigned refuses signs and overflow, and the end check refuses trailing
    // text such as "80x". A value like "99999" parses but fails the 65535 bound.
    const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), address.port);
    if (portText.empty() || ec != std::errc() || end != portText.data() + portText.size() || address.port > 65535)
        return fail("the port is a number from 0 to 65535");
    if (address.host.front() == '[') {
        in6_addr six{};
        // The brackets are stripped before parsing: "[::1]" is checked as "::1".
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

// Loopback addresses: the web view is served there without a token.
bool loopback(const ListenAddress& address)
{
    // Judged by the host text as parsed: any IPv4 host beginning "127.", and for IPv6 only the
    // exact text "[::1]".
    return address.ipv6 ? address.host == "[::1]" : address.host.starts_with("127.");
}

// The token from its file's first line; long enough that guessing it is
// hopeless.
std::optional<std::string> readToken(const std::string& file, std::string* problem)
{
    // Sixteen characters at least; any space or tab refuses the token.
    constexpr std::size_t kShortest = 16;
    const auto read = firstLineOf(file);
    if (!read.text) {
        *problem = "--web-token-file " + file + ": " + read.problem;
        return std::nullopt;
    }
    const std::string& token = *read.text;
    if (token.size() < kShortest || token.find_first_of(" \t") != std::string::npos) {
        *problem = "--web-token-file " + file + ": the first line is the token, " + std::to_string(kShortest) +
                   " characters or more without spaces (such as the output of: openssl rand -hex 24)";
        return std::nullopt;
    }
    return token;
}

// The latest cycle, kept for the web view's questions: turned into JSON
// only when someone asks.
class LatestCycle {
public:
    // Called by the cycle loop while the server's thread may be in `json()`; the mutex keeps the
    // copy and the read apart.
    void keep(const TickReport& report)
    {
        std::lock_guard lock(mutex_);
        latest_ = report;
    }
    std::string json() const
    {
        std::lock_guard lock(mutex_);
        return latest_ ? cycleJson(*latest_) : std::string("null");
    }

private:
    mutable std::mutex mutex_;
    std::optional<TickReport> latest_;
};

// `status` shares the LatestCycle through the shared_ptr. `history` captures `s.env` by reference,
// so the session must outlive the server, as it does in `serve`.
WebView webView(Session& s, std::shared_ptr<LatestCycle> latest, std::optional<std::string> token)
{
    WebView web;
    web.token = std::move(token);
    web.status = [latest] { return latest->json(); };
    const auto historyFile = history::historyFileFrom(s.options.history, s.env.getenv).file;
    web.history = [historyFile, &env = s.env](const std::string& since, const std::string& step, std::string* problem,
                                              unsigned* status) -> std::optional<std::string> {
        // The bound on spans per answer, compared below against the span of time divided by the
        // step.
        constexpr std::int64_t kMostSpans = 100000;
        const std::int64_t now =
            std::chrono::duration_cast<std::chrono::milliseconds>(env.wallClock().time_since_epoch()).count();
        std::int64_t from = 0, stepMs = 0;
        try {
            from = whenMs("since", since, now);
            if (!step.empty()) {
                const auto parsed = durationMs(step);
                if (!parsed || *parsed < 1)
                    throw UsageError("step takes a duration such as 10s or 1m, not '" + step + "'");
                stepMs = *parsed;
            }
        } catch (const UsageError& e) {
            *status = 400;
            *problem = e.what();
            return std::nullopt;
        }
        // A step under one second, or none at all, counts as one second. So "since=24h" without a
        // step gives 86,400 and is answered, while 48h gives 172,800 and is refused. With step=1m,
        // 48h gives 2,880.
        if ((now - from) / std::max<std::int64_t>(stepMs, 1000) > kMostSpans) {
            *status = 400;
            *problem = "that many cycles at once would be too much: ask with a step, such as step=1m";
            return std::nullopt;
        }
        // Checked after the question, so a malformed question gets 400 even when no history is
        // kept.
        if (!historyFile) {
            *status = 404;
            *problem = "no history is kept (--history off)";
            return std::nullopt;
        }
        std::string error;
        // Opened afresh for each request in read mode, so every answer sees what the recorder has
        // written up to then.
        const auto store = history::HistoryStore::open(*historyFile, history::HistoryStore::Mode::Read, &error);
        if (!store) {
            *status = 503;
            *problem = error;
            return std::nullopt;
        }
        std::string json = "[";
        // `json.size() > 1` is true once the first element follows the '[', so commas go only
        // between elements.
        for (const history::Span& span : store->spans(from, now + 1, stepMs))
            json += (json.size() > 1 ? "," : "") + spanJson(span, stepMs > 0);
        return json + "]";
    };
    return web;
}

}  // namespace

// Parses the address and the token, starts the feed, then the server, and feeds every report to
// the metrics and to the web view until the feed ends or the cycles run out.
int serve(Session& s)
{
    const double interval = intervalSeconds(s.options);
    const std::string listen = s.options.listen.value_or(kDefaultListen);
    std::string problem;
    const auto address = parseListen(listen, &problem);
    if (!address) return s.fail("kvrns-cli: " + problem);
    // Checked before the feed opens the supply, so a taken port fails without touching it.
    if (portInUse(*address))
        return s.fail("kvrns-cli: cannot listen on " + listen + ": port " + std::to_string(address->port) +
                      " is in use");

    std::optional<std::string> token;
    if (s.options.webTokenFile) {
        token = readToken(*s.options.webTokenFile, &problem);
        if (!token) return s.fail("kvrns-cli: " + problem);
    }
    // Off loopback and without a token, only /metrics is served and the web view is left out.
    const bool webServed = token || loopback(*address);

    if (!openHistoryRecorder(s)) return kExitError;
    Feed feed(s, interval);
    feed.guardOwnCycles();
    if (const auto status = feed.start(true)) return *status;
    // Stop requests wait for the end of a cycle from here on; never around
    // the opening of the settings and the supply above.
    s.env.catchStopRequests();

    auto metrics = std::make_shared<SupplyMetrics>(s.env.locale);
    auto latest = std::make_shared<LatestCycle>();
    // The page lambda holds `metrics` by shared_ptr and runs on the server's thread while this
    // loop calls `update`.
    const auto server = MetricsServer::start(
        *address, [metrics] { return metrics->text(); },
        webServed ? std::optional<WebView>(webView(s, latest, token)) : std::nullopt, &problem);
    if (!server) return s.fail("kvrns-cli: cannot listen on " + listen + ": " + problem);
    // Uses `server->port()`, so a requested port 0 shows the port actually bound.
    const std::string base = "http://" + address->host + ':' + std::to_string(server->port());
    s.env.err << "kvrns-cli: serving " << base << "/metrics\n";
    if (webServed)
        s.env.err << "kvrns-cli: the live view at " << base << "/" << (token ? " (with its token: ?token=...)" : "")
                  << '\n';
    else
        s.env.err << "kvrns-cli: the live view is served on loopback only, or with --web-token-file\n";

    SettingProblemNotes notes;
    for (int cycle = 1; !s.options.cyclesGiven || cycle <= s.options.cycles; ++cycle) {
        const auto next = feed.next();
        if (!next) break;
        const TickReport& report = *next;
        notes.tell(report, s.env);
        if (report.kind == TickKind::Failed) s.env.err << report.error << " (" << report.errorDetail << ")\n";
        if (report.kind == TickKind::Rediscovery)
            s.env.err << (report.devicePresent ? "supply found again\n" : "supply lost; searching\n");
        // Every report reaches the metrics, failures and rediscoveries included, whereas events go
        // out only for full cycles.
        metrics->update(report);
        if (webServed) {
            latest->keep(report);
            // Built only while someone watches.
            if (server->viewers() > 0 && report.kind == TickKind::Cycle) server->publishEvent(cycleJson(report));
        }
    }
    return finish(s, kExitOk);
}

}  // namespace kvrns::cli
