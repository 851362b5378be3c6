#include "app/cli/metrics_server.h"

#include <microhttpd.h>

#include <cerrno>
#include <cstring>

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

MHD_Result reply(MHD_Connection* connection, unsigned status, const std::string& body, const char* type)
{
    MHD_Response* response =
        MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (!response) return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return queued;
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
        if (!readOnly) return reply(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "only GET\n", "text/plain; charset=utf-8");
        return MHD_YES;
    }
    if (*uploadSize != 0 || !readOnly) return MHD_NO;  // a GET has no body
    if (std::strcmp(url, "/metrics") != 0)
        return reply(connection, MHD_HTTP_NOT_FOUND, "the readings are at /metrics\n", "text/plain; charset=utf-8");
    return reply(connection, MHD_HTTP_OK, server->page(), "text/plain; version=0.0.4; charset=utf-8");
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
                                                    std::string* error)
{
    std::unique_ptr<MetricsServer> server(new MetricsServer);
    server->page_ = std::move(page);
    sockaddr_storage storage;
    socketAddress(address, storage);
    // The best the system has: epoll on Linux, select on Windows.
    const unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_AUTO | (address.ipv6 ? MHD_USE_IPv6 : 0);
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

unsigned MetricsServer::port() const
{
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    return info ? info->port : 0;
}

}  // namespace kvrns::cli
