// The network headers and the few calls that differ between POSIX sockets
// and Winsock, for the HTTP servers.
#pragma once

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <string>

namespace kvrns::platform {

#if defined(_WIN32)
using SocketHandle = SOCKET;
constexpr SocketHandle kNoSocket = INVALID_SOCKET;
#else
using SocketHandle = int;
constexpr SocketHandle kNoSocket = -1;
#endif

// Starts the system's socket library where it needs starting; false, with
// `problem` set, when it cannot.
bool startSockets(std::string* problem);

// Lets a listening socket take an address still in TIME_WAIT (POSIX); on
// Windows, where that option would let another program take the port over,
// asks for the port to be this program's alone.
void preferExclusiveAddress(SocketHandle socket);

void closeSocket(SocketHandle socket);

// Ends both directions of a connection; its owner sees the end and closes it.
void shutdownSocket(SocketHandle socket);

// The last socket call's error, as text.
std::string lastSocketError();

// Binds a socket to the address as a server would, and lets it go.
struct BindTrial {
    enum class Outcome { Bound, PermissionDenied, NotLocal, InUse, Other } outcome = Outcome::Bound;
    std::string text;  // the system's words, for Other
};
BindTrial tryBind(const sockaddr* address, int length);
// What the last failed bind() means.
BindTrial::Outcome outcomeOfLastBind();

// This computer's name on the network, as its owner set it; "localhost"
// when the system has none to give.
std::string hostName();

}  // namespace kvrns::platform
