/*
 * Winsock versions of the socket helpers: Winsock is started asking for version 2.2, errors come
 * from WSAGetLastError and become text through errorText, and a listening socket claims its port
 * with SO_EXCLUSIVEADDRUSE rather than sharing it.
 */
#include "platform/sockets.h"

#include "platform/windows/user.h"

namespace kvrns::platform {

bool startSockets(std::string* problem)
{
    WSADATA data{};
    const int error = WSAStartup(MAKEWORD(2, 2), &data);
    // WSAStartup returns its error code directly rather than through WSAGetLastError.
    if (error != 0 && problem) *problem = "Winsock could not start: " + windows::errorText(static_cast<DWORD>(error));
    return error == 0;
}

void preferExclusiveAddress(SocketHandle socket)
{
    const BOOL on = TRUE;
    ::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
}

void closeSocket(SocketHandle socket)
{
    ::closesocket(socket);
}

void shutdownSocket(SocketHandle socket)
{
    ::shutdown(socket, SD_BOTH);
}

std::string lastSocketError()
{
    return windows::errorText(static_cast<DWORD>(WSAGetLastError()));
}

BindTrial::Outcome outcomeOfLastBind()
{
    const int error = WSAGetLastError();
    return error == WSAEACCES          ? BindTrial::Outcome::PermissionDenied
           : error == WSAEADDRNOTAVAIL ? BindTrial::Outcome::NotLocal
           : error == WSAEADDRINUSE    ? BindTrial::Outcome::InUse
                                       : BindTrial::Outcome::Other;
}

std::string hostName()
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    // The length goes in as the buffer's size in characters, terminating NUL included, and on
    // success comes back as the name's length without it.
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &length) || length == 0) return "localhost";
    // Converted to a narrow string, as every helper here returns.
    return windows::narrow(std::wstring(name, length));
}

}  // namespace kvrns::platform
