#include "app/cli/metrics_server.h"

#include <microhttpd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/cli/web_assets.h"
#include "platform/sockets.h"
#include "platform/stop_requests.h"

namespace kvrns::cli {
namespace {

// Long enough for any scraper, short enough that a connection that stalls
// gives its place back soon.
constexpr unsigned kConnectionSeconds = 5;
constexpr unsigned kMostConnections = 256;
// One address holds at most this many, a quarter of the whole: a client that
// opens hundreds leaves room for everyone else's scrapes.
constexpr unsigned kMostConnectionsPerAddress = 64;
// From a connection (or its previous request's end) to its headers complete.
constexpr auto kHeaderDeadline = std::chrono::seconds(5);

// The address as the socket calls take it.
socklen_t socketAddress(const ListenAddress& address, sockaddr_storage& storage)
{
    storage = {};
    if (address.ipv6) {
        auto* six = reinterpret_cast<sockaddr_in6*>(&storage);
        six->sin6_family = AF_INET6;
        six->sin6_port = htons(static_cast<std::uint16_t>(address.port));
        ::inet_pton(AF_INET6, address.host.substr(1, address.host.size() - 2).c_str(), &six->sin6_addr);
        return sizeof(sockaddr_in6);
    }
    auto* four = reinterpret_cast<sockaddr_in*>(&storage);
    four->sin_family = AF_INET;
    four->sin_port = htons(static_cast<std::uint16_t>(address.port));
    ::inet_pton(AF_INET, address.host.c_str(), &four->sin_addr);
    return sizeof(sockaddr_in);
}

constexpr const char* kTextType = "text/plain; charset=utf-8";
constexpr const char* kJsonType = "application/json";
// The page loads its own script and style and talks to its own server;
// nothing else, from nowhere else, and no one may frame it.
constexpr const char* kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

MHD_Result sendResponse(MHD_Connection* connection, unsigned status, MHD_Response* response, bool webView)
{
    if (!response) return MHD_NO;
    if (webView) {
        MHD_add_response_header(response, "Content-Security-Policy", kPolicy);
        MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
        MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
        MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    }
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return queued;
}

MHD_Result reply(MHD_Connection* connection, unsigned status, const std::string& body, const char* type,
                 bool webView = false)
{
    MHD_Response* response =
        MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (response) MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    return sendResponse(connection, status, response, webView);
}

// Compared in time that does not depend on where they first differ.
bool sameSecret(std::string_view given, std::string_view secret)
{
    unsigned char difference = given.size() == secret.size() ? 0 : 1;
    for (std::size_t i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ secret[i % std::max<std::size_t>(1, secret.size())]);
    return difference == 0;
}

// "127.0.0.1:9877", "localhost", "[::1]:9877": a name of this machine's
// loopback, so the page was asked for by its own address.
bool loopbackHost(const char* host)
{
    if (!host) return false;
    std::string_view name(host);
    if (name.starts_with("[::1]")) return name.size() == 5 || name[5] == ':';
    name = name.substr(0, name.find(':'));
    return name == "127.0.0.1" || name == "localhost";
}

// Why the web view refuses the request; nothing when it may be answered.
std::optional<std::pair<unsigned, std::string>> refusal(MHD_Connection* connection, const WebView& web)
{
    if (!web.token) {
        if (loopbackHost(MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST)))
            return std::nullopt;
        return std::pair{MHD_HTTP_FORBIDDEN, std::string("the web view answers to 127.0.0.1, [::1] or localhost\n")};
    }
    const char* query = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "token");
    const char* header = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION);
    if (query && sameSecret(query, *web.token)) return std::nullopt;
    if (header && std::string_view(header).starts_with("Bearer ") &&
        sameSecret(std::string_view(header).substr(7), *web.token))
        return std::nullopt;
    return std::pair{MHD_HTTP_UNAUTHORIZED,
                     std::string("the web view needs its token: ?token=... or Authorization: Bearer ...\n")};
}

}  // namespace

// One event stream's place: what it was last sent, and the bytes of the
// event it is sending.
struct EventClient {
    MetricsServer* server;
    MHD_Connection* connection;
    std::uint64_t sent = 0;
    std::string pending = "retry: 2000\n\n";  // the browser's wait before it reconnects
    std::size_t offset = 0;
};

namespace {

ssize_t readEvents(void* cls, std::uint64_t, char* buffer, std::size_t most)
{
    auto* client = static_cast<EventClient*>(cls);
    return client->server->nextEventBytes(*client, buffer, most);
}

void endEvents(void* cls)
{
    auto* client = static_cast<EventClient*>(cls);
    client->server->viewerGone();
    delete client;
}

MHD_Result answerEvents(MetricsServer* server, MHD_Connection* connection)
{
    auto* client = new EventClient{server, connection};
    MHD_Response* response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, &readEvents, client, &endEvents);
    if (!response) {
        delete client;
        return MHD_NO;
    }
    server->viewerCame();
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/event-stream");
    return sendResponse(connection, MHD_HTTP_OK, response, true);
}

MHD_Result answerWeb(MetricsServer* server, MHD_Connection* connection, std::string_view url)
{
    const WebView& web = *server->web();
    // The page, its style and its script hold no readings: they load
    // before the page has its token to send.
    if (url == "/") url = "/index.html";
    for (const WebAsset& asset : webAssets())
        if (asset.path == url) return reply(connection, MHD_HTTP_OK, std::string(asset.body), asset.type.data(), true);
    if (const auto refused = refusal(connection, web))
        return reply(connection, refused->first, refused->second, kTextType, true);
    if (url == "/api/status") return reply(connection, MHD_HTTP_OK, web.status(), kJsonType, true);
    if (url == "/events") return answerEvents(server, connection);
    if (url == "/api/history") {
        const char* since = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "since");
        const char* step = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "step");
        std::string problem;
        unsigned status = MHD_HTTP_OK;
        const auto spans = web.history(since ? since : "1h", step ? step : "", &problem, &status);
        if (!spans) return reply(connection, status, problem + "\n", kTextType, true);
        return reply(connection, MHD_HTTP_OK, *spans, kJsonType, true);
    }
    return reply(connection, MHD_HTTP_NOT_FOUND,
                 "not here: /, /api/status, /api/history?since=1h&step=1m, /events and /metrics\n", kTextType, true);
}

MHD_Result answer(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*, const char*,
                  std::size_t* uploadSize, void** state)
{
    auto* server = static_cast<MetricsServer*>(cls);
    const bool readOnly =
        std::strcmp(method, MHD_HTTP_METHOD_GET) == 0 || std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0;
    // The first call for a request only announces it: its headers are in.
    if (*state != server) {
        *state = server;
        server->headersComplete(connection);
        // Refused at once: no "100 Continue" invites a body that would only
        // hold the connection.
        if (!readOnly) return reply(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "only GET\n", kTextType);
        return MHD_YES;
    }
    if (*uploadSize != 0 || !readOnly) return MHD_NO;  // a GET has no body
    if (std::strcmp(url, "/metrics") == 0)
        return reply(connection, MHD_HTTP_OK, server->page(), "text/plain; version=0.0.4; charset=utf-8");
    if (server->web()) return answerWeb(server, connection, url);
    return reply(connection, MHD_HTTP_NOT_FOUND, "the readings are at /metrics\n", kTextType);
}

void noticeConnection(void* cls, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code)
{
    auto* server = static_cast<MetricsServer*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        server->connectionStarted(connection, info ? info->connect_fd : platform::kNoSocket);
    } else {
        server->connectionClosed(connection);
    }
}

void noticeRequestEnded(void* cls, MHD_Connection* connection, void**, MHD_RequestTerminationCode)
{
    static_cast<MetricsServer*>(cls)->requestEnded(connection);
}

}  // namespace

namespace {

// Binds a socket to the address as the server would, and lets it go.
platform::BindTrial tryBind(const ListenAddress& address)
{
    sockaddr_storage storage;
    const socklen_t length = socketAddress(address, storage);
    return platform::tryBind(reinterpret_cast<sockaddr*>(&storage), static_cast<int>(length));
}

}  // namespace

std::string bindProblem(const ListenAddress& address)
{
    using Outcome = platform::BindTrial::Outcome;
    const platform::BindTrial trial = tryBind(address);
    switch (trial.outcome) {
        case Outcome::Bound: return "libmicrohttpd refused it";
        case Outcome::PermissionDenied:
            return "permission denied (a port below 1024 needs root or CAP_NET_BIND_SERVICE)";
        case Outcome::NotLocal: return address.host + " is not an address of this machine";
        case Outcome::InUse: return "port " + std::to_string(address.port) + " is in use";
        case Outcome::Other: break;
    }
    return trial.text;
}

bool portInUse(const ListenAddress& address)
{
    return address.port != 0 && tryBind(address).outcome == platform::BindTrial::Outcome::InUse;
}

std::unique_ptr<MetricsServer> MetricsServer::start(const ListenAddress& address, std::function<std::string()> page,
                                                    std::optional<WebView> web, std::string* error)
{
    std::unique_ptr<MetricsServer> server(new MetricsServer);
    server->page_ = std::move(page);
    server->web_ = std::move(web);
    sockaddr_storage storage;
    socketAddress(address, storage);
    // The best the system has: epoll on Linux, select on Windows.
    // Suspending lets an event stream wait for the next cycle without
    // being polled.
    const unsigned flags =
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_AUTO | MHD_ALLOW_SUSPEND_RESUME | (address.ipv6 ? MHD_USE_IPv6 : 0);
    server->daemon_ = MHD_start_daemon(flags, static_cast<std::uint16_t>(address.port), nullptr, nullptr, &answer,
                                       server.get(), MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&storage),
                                       MHD_OPTION_CONNECTION_TIMEOUT, kConnectionSeconds, MHD_OPTION_CONNECTION_LIMIT,
                                       kMostConnections, MHD_OPTION_PER_IP_CONNECTION_LIMIT, kMostConnectionsPerAddress,
                                       MHD_OPTION_NOTIFY_CONNECTION, &noticeConnection, server.get(),
                                       MHD_OPTION_NOTIFY_COMPLETED, &noticeRequestEnded, server.get(), MHD_OPTION_END);
    if (!server->daemon_) {
        if (error) *error = "the HTTP server could not start there: " + bindProblem(address);
        return nullptr;
    }
    server->watchdog_ = std::thread([raw = server.get()] { raw->enforceDeadlines(); });
    return server;
}

MetricsServer::~MetricsServer()
{
    {
        // The streams end: the waiting ones are woken to see it.
        std::lock_guard lock(eventMutex_);
        eventsEnded_ = true;
        for (MHD_Connection* connection : waiting_) MHD_resume_connection(connection);
        waiting_.clear();
    }
    if (watchdog_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        watchdog_.join();
    }
    if (daemon_) MHD_stop_daemon(daemon_);
}

void MetricsServer::connectionStarted(MHD_Connection* connection, platform::SocketHandle fd)
{
    std::lock_guard lock(mutex_);
    pending_[connection] = {fd, std::chrono::steady_clock::now(), true};
}

void MetricsServer::headersComplete(MHD_Connection* connection)
{
    std::lock_guard lock(mutex_);
    if (auto found = pending_.find(connection); found != pending_.end()) found->second.waitingForHeaders = false;
}

void MetricsServer::requestEnded(MHD_Connection* connection)
{
    // A kept-alive connection's next request gets the same time again.
    std::lock_guard lock(mutex_);
    if (auto found = pending_.find(connection); found != pending_.end())
        found->second = {found->second.fd, std::chrono::steady_clock::now(), true};
}

void MetricsServer::connectionClosed(MHD_Connection* connection)
{
    // Before the server closes the descriptor: never one reused by another.
    std::lock_guard lock(mutex_);
    pending_.erase(connection);
}

void MetricsServer::enforceDeadlines()
{
    platform::keepStopRequestsOffThisThread();
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        wake_.wait_for(lock, std::chrono::milliseconds(500));
        const auto now = std::chrono::steady_clock::now();
        for (auto& [connection, entry] : pending_)
            if (entry.waitingForHeaders && entry.fd != platform::kNoSocket && now - entry.since > kHeaderDeadline) {
                // The server sees the end of the stream and closes it itself.
                platform::shutdownSocket(entry.fd);
                entry.fd = platform::kNoSocket;
            }
    }
}

void MetricsServer::publishEvent(std::string json)
{
    std::lock_guard lock(eventMutex_);
    latestEvent_ = std::move(json);
    ++eventSequence_;
    for (MHD_Connection* connection : waiting_) MHD_resume_connection(connection);
    waiting_.clear();
}

long MetricsServer::nextEventBytes(EventClient& client, char* buffer, std::size_t most)
{
    if (client.offset >= client.pending.size()) {
        std::lock_guard lock(eventMutex_);
        if (eventsEnded_) return MHD_CONTENT_READER_END_OF_STREAM;
        if (eventSequence_ == client.sent) {
            // Nothing new: off the server's loop until the next cycle.
            waiting_.push_back(client.connection);
            MHD_suspend_connection(client.connection);
            return 0;
        }
        client.pending = "data: " + latestEvent_ + "\n\n";
        client.offset = 0;
        client.sent = eventSequence_;
    }
    const std::size_t count = std::min(most, client.pending.size() - client.offset);
    std::memcpy(buffer, client.pending.data() + client.offset, count);
    client.offset += count;
    return static_cast<long>(count);
}

unsigned MetricsServer::port() const
{
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    return info ? info->port : 0;
}

}  // namespace kvrns::cli
