/*
 * POSIX versions of the socket helpers declared in sockets.h: thin calls to setsockopt, close,
 * shutdown and strerror, a mapping from bind's errno to a BindTrial outcome, and a host-name
 * lookup that falls back to "localhost".
 */
#include "platform/sockets.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kvrns::platform {

bool startSockets(std::string*)
{
    // POSIX sockets need no library start, so the problem text is never set.
    return true;  // nothing to start
}

void preferExclusiveAddress(SocketHandle socket)
{
    const int on = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

void closeSocket(SocketHandle socket)
{
    ::close(socket);
}

void shutdownSocket(SocketHandle socket)
{
    ::shutdown(socket, SHUT_RDWR);
}

std::string lastSocketError()
{
    return std::strerror(errno);
}

BindTrial::Outcome outcomeOfLastBind()
{
    // errno is read once, straight after the failed bind, before another call can change it.
    const int error = errno;
    return error == EACCES          ? BindTrial::Outcome::PermissionDenied
           : error == EADDRNOTAVAIL ? BindTrial::Outcome::NotLocal
           : error == EADDRINUSE    ? BindTrial::Outcome::InUse
                                    : BindTrial::Outcome::Other;
}

std::string hostName()
{
    char name[256] = {};
    // Passing one byte less than the zeroed buffer keeps a NUL at the end even when a long name is
    // cut short; an empty name also falls back.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    return name;
}

}  // namespace kvrns::platform
