#include "app/cli/metrics_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kvrns::cli {
namespace {

// Long enough for any scraper, short enough that a connection that stalls
// gives its place back soon.
constexpr unsigned kConnectionSeconds = 5;
constexpr unsigned kMostConnections = 256;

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
    // The first call for a request only announces it.
    static int announced;
    if (*state != &announced) {
        *state = &announced;
        return MHD_YES;
    }
    if (*uploadSize != 0) return MHD_NO;  // a GET has no body
    if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 && std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0)
        return reply(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "only GET\n", "text/plain; charset=utf-8");
    if (std::strcmp(url, "/metrics") != 0)
        return reply(connection, MHD_HTTP_NOT_FOUND, "the readings are at /metrics\n", "text/plain; charset=utf-8");
    const auto& page = *static_cast<const std::function<std::string()>*>(cls);
    return reply(connection, MHD_HTTP_OK, page(), "text/plain; version=0.0.4; charset=utf-8");
}

}  // namespace

bool portInUse(const ListenAddress& address)
{
    if (address.port == 0) return false;
    const int fd = ::socket(address.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_storage storage;
    const socklen_t length = socketAddress(address, storage);
    const bool inUse = ::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 && errno == EADDRINUSE;
    ::close(fd);
    return inUse;
}

std::unique_ptr<MetricsServer> MetricsServer::start(const ListenAddress& address, std::function<std::string()> page,
                                                    std::string* error)
{
    std::unique_ptr<MetricsServer> server(new MetricsServer);
    server->page_ = std::move(page);
    sockaddr_storage storage;
    socketAddress(address, storage);
    const unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | (address.ipv6 ? MHD_USE_IPv6 : 0);
    server->daemon_ =
        MHD_start_daemon(flags, static_cast<std::uint16_t>(address.port), nullptr, nullptr, &answer, &server->page_,
                         MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&storage), MHD_OPTION_CONNECTION_TIMEOUT,
                         kConnectionSeconds, MHD_OPTION_CONNECTION_LIMIT, kMostConnections, MHD_OPTION_END);
    if (!server->daemon_) {
        if (error) *error = "the HTTP server could not start there";
        return nullptr;
    }
    return server;
}

MetricsServer::~MetricsServer()
{
    if (daemon_) MHD_stop_daemon(daemon_);
}

unsigned MetricsServer::port() const
{
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    return info ? info->port : 0;
}

}  // namespace kvrns::cli
