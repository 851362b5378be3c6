#include "app/owner/owner_client.h"

#include <chrono>

#include "app/owner/owner_protocol.h"
#include "app/owner/private_folder.h"

#if defined(_WIN32)

namespace kvrns::owner {

std::unique_ptr<DashboardClient> DashboardClient::connect(const std::string&, std::string*)
{
    return nullptr;
}
DashboardClient::~DashboardClient() = default;
std::optional<std::string> DashboardClient::exchange(const std::string&, int, std::string* error)
{
    if (error) *error = "not available on this platform";
    return std::nullopt;
}
bool DashboardClient::send(const std::string&, std::string* error)
{
    if (error) *error = "not available on this platform";
    return false;
}
DashboardClient::Received DashboardClient::receive(int)
{
    return {std::nullopt, false, "not available on this platform"};
}

}  // namespace kvrns::owner

#else

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#ifndef MSG_NOSIGNAL
#define MSG_NOSIGNAL 0  // macOS: SO_NOSIGPIPE below instead
#endif

namespace kvrns::owner {

std::unique_ptr<DashboardClient> DashboardClient::connect(const std::string& socketPath, std::string* refusal)
{
    const std::string folder = socketPath.substr(0, socketPath.find_last_of('/'));
    struct stat info {};
    if (::lstat(socketPath.c_str(), &info) != 0) return nullptr;  // no dashboard
    if (const std::string problem = securePrivateFolder(folder, currentUid(), false); !problem.empty()) {
        if (refusal) *refusal = problem;
        return nullptr;
    }
    sockaddr_un address{};
    if (socketPath.size() >= sizeof address.sun_path) return nullptr;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return nullptr;
#ifdef SO_NOSIGPIPE
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return nullptr;
    }
    const auto peer = peerUid(fd);
    if (!peer || *peer != currentUid()) {
        ::close(fd);
        if (refusal)
            *refusal =
                socketPath + " is held by " +
                (peer ? "another user (uid " + std::to_string(*peer) + ")" : std::string("a process of unknown user"));
        return nullptr;
    }
    return std::unique_ptr<DashboardClient>(new DashboardClient(fd));
}

DashboardClient::~DashboardClient()
{
    ::close(fd_);
}

std::optional<std::string> DashboardClient::exchange(const std::string& request, int timeoutMs, std::string* error)
{
    if (!send(request, error)) return std::nullopt;
    Received received = receive(timeoutMs);
    if (received.timedOut)
        received.error = "the dashboard did not answer within " + std::to_string(timeoutMs / 1000) + " s";
    if (!received.line && error) *error = received.error;
    return received.line;
}

bool DashboardClient::send(const std::string& request, std::string* error)
{
    const std::string line = request + "\n";
    for (std::size_t sent = 0; sent < line.size();) {
        const ssize_t n = ::send(fd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A dashboard that refuses a client (too many already) says why
            // and hangs up: the reason may be waiting to be read.
            if (refusalWaiting()) return true;
            if (error) *error = "the dashboard has ended";
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool DashboardClient::refusalWaiting()
{
    char chunk[4096];
    ssize_t n = 0;
    while ((n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT)) > 0 && buffered_.size() <= kMaxLineBytes)
        buffered_.append(chunk, static_cast<std::size_t>(n));
    return buffered_.find('\n') != std::string::npos;
}

DashboardClient::Received DashboardClient::receive(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        if (const auto end = buffered_.find('\n'); end != std::string::npos) {
            std::string reply = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return {std::move(reply), false, {}};
        }
        if (buffered_.size() > kMaxLineBytes)
            return {std::nullopt, false, "the dashboard's reply is longer than a line may be"};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return {std::nullopt, true, {}};
        pollfd waiting{fd_, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR)
            return {std::nullopt, false, std::string("cannot wait for the dashboard: ") + std::strerror(errno)};
        if (ready <= 0) continue;  // the deadline check above ends it
        char chunk[4096];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {std::nullopt, false, "the dashboard has ended"};
        buffered_.append(chunk, static_cast<std::size_t>(n));
    }
}

}  // namespace kvrns::owner

#endif
