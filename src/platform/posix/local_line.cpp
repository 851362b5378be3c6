/*
 * Runs the local line on Unix stream sockets. A listener binds the socket path, replacing whatever
 * was there, and pairs it with an eventfd so stop() from another thread ends a blocked accept().
 * Both connect and accept ask the kernel for the peer's credentials with SO_PEERCRED, and keep the
 * connection only when its uid equals this process's real uid. Each LocalStream owns one connected
 * descriptor and closes it when destroyed. The listener's destructor closes both of its
 * descriptors and removes the socket file.
 */
#include "platform/local_line.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kvrns::platform {
namespace {

bool fillAddress(const std::string& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    // sun_path must hold the path and its terminating zero, so a path as long as sun_path is
    // refused rather than cut.
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

std::optional<uid_t> peerUid(int fd)
{
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    // The credentials are those the peer had when it connected or started listening; nothing when
    // the call fails.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return std::nullopt;
    return credentials.uid;
}

}  // namespace

std::string lineAddress(const std::string& privateFolder, const std::string& name)
{
    return privateFolder + "/" + name;
}

std::uint64_t lineIdentity(const std::string& address)
{
    struct stat info {};
    // lstat judges the entry itself; anything but a socket counts as nothing there.
    if (::lstat(address.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return 0;
    return static_cast<std::uint64_t>(info.st_ino);
}

bool peerIsThisUser(std::intptr_t nativeHandle)
{
    // An empty optional never equals a uid, so a failed lookup counts as another user.
    return peerUid(static_cast<int>(nativeHandle)) == ::getuid();
}

LocalStream::LocalStream(std::intptr_t handle) : handle_(handle) {}

LocalStream::~LocalStream()
{
    ::close(static_cast<int>(handle_));
}

std::unique_ptr<LocalStream> LocalStream::connect(const std::string& address, std::string* refusal)
{
    struct stat info {};
    sockaddr_un where{};
    // Nothing at the name returns at once, with no socket made and refusal untouched.
    if (::lstat(address.c_str(), &info) != 0 || !fillAddress(address, where)) return nullptr;  // nobody there
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
        ::close(fd);
        return nullptr;  // a socket left by a program that ended
    }
    // The check needs a connected socket, so it comes after connect but before any byte is sent.
    const auto peer = peerUid(fd);
    if (!peer || *peer != ::getuid()) {
        ::close(fd);
        // Example: "x.socket is held by another user (uid 1001)".
        if (refusal)
            *refusal =
                address + " is held by " +
                (peer ? "another user (uid " + std::to_string(*peer) + ")" : std::string("a process of unknown user"));
        return nullptr;
    }
    return std::make_unique<LocalStream>(fd);
}

bool LocalStream::writeAll(std::string_view bytes)
{
    const int fd = static_cast<int>(handle_);
    // send may take only part of the bytes, so the loop resumes at the count sent; a return of 0
    // or an error other than EINTR gives false.
    for (std::size_t sent = 0; sent < bytes.size();) {
        // MSG_NOSIGNAL: a reader that went away must not end this program.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

LocalStream::Read LocalStream::readSome(std::string& into, int timeoutMs, std::string* error)
{
    const int fd = static_cast<int>(handle_);
    // Waits with poll, then takes at most one 4096-byte chunk; the rest stays queued for the next
    // call.
    pollfd waiting{fd, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&waiting, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) {
        if (error) *error = std::strerror(errno);
        return Read::Failed;
    }
    if (ready == 0) return Read::TimedOut;
    char chunk[4096];
    ssize_t n = 0;
    do {
        // MSG_DONTWAIT: should poll's readiness have passed by the time of the read, the call
        // returns EAGAIN, read as TimedOut, instead of blocking.
        n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Read::TimedOut;
    if (n < 0) {
        if (error) *error = std::strerror(errno);
        // A reset peer reads as Ended, with error still saying why.
        return errno == ECONNRESET ? Read::Ended : Read::Failed;
    }
    if (n == 0) return Read::Ended;
    into.append(chunk, static_cast<std::size_t>(n));
    return Read::Data;
}

// listener is the bound socket, wake the eventfd stop() writes to, and path the name removed by
// the destructor.
struct LocalListener::State {
    int listener = -1;
    int wake = -1;
    std::string path;
};

LocalListener::LocalListener(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<LocalListener> LocalListener::listen(const std::string& address, std::string* problem)
{
    sockaddr_un where{};
    if (!fillAddress(address, where)) {
        if (problem) *problem = address + ": the path is too long for a local socket";
        return nullptr;
    }
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::unlink(address.c_str());  // one left by a program that ended without removing it
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
        ::listen(listener, 4) != 0) {
        if (problem) *problem = address + ": " + std::strerror(errno);
        if (listener >= 0) ::close(listener);
        return nullptr;
    }
    auto state = std::make_unique<State>();
    state->listener = listener;
    // The eventfd is never read, so once stop() writes it, it stays readable and every later
    // accept() returns nothing at once.
    state->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    state->path = address;
    return std::unique_ptr<LocalListener>(new LocalListener(std::move(state)));
}

LocalListener::~LocalListener()
{
    ::close(state_->listener);
    ::close(state_->wake);
    ::unlink(state_->path.c_str());
}

void LocalListener::stop()
{
    const std::uint64_t one = 1;
    // An eventfd takes writes of exactly 8 bytes, which are added to its counter.
    [[maybe_unused]] const auto written = ::write(state_->wake, &one, sizeof one);
}

std::unique_ptr<LocalStream> LocalListener::accept()
{
    while (true) {
        pollfd fds[2] = {{state_->listener, POLLIN, 0}, {state_->wake, POLLIN, 0}};
        // After EINTR the revents stay at the zero they were set to, so the loop falls through to
        // continue and polls again.
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return nullptr;
        // Checked before the listener, so stop wins even while clients wait.
        if (fds[1].revents) return nullptr;
        if (!(fds[0].revents & POLLIN)) continue;
        const int client = ::accept4(state_->listener, nullptr, nullptr, SOCK_CLOEXEC);
        // A failed accept4 is skipped and the wait resumes.
        if (client < 0) continue;
        if (peerIsThisUser(client)) return std::make_unique<LocalStream>(client);
        ::close(client);  // another user's process: not a word to it
    }
}

}  // namespace kvrns::platform
