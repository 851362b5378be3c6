#include "platform/sockets.h"

namespace kvrns::platform {

// Tests an address by binding a throwaway stream socket with the same address option a listening
// server sets, then closing it.
BindTrial tryBind(const sockaddr* address, int length)
{
    const SocketHandle fd = ::socket(address->sa_family, SOCK_STREAM, 0);
    // A socket that cannot even be made is reported as Other, with the system's text.
    if (fd == kNoSocket) return {BindTrial::Outcome::Other, lastSocketError()};
    preferExclusiveAddress(fd);
    BindTrial trial;
    if (::bind(fd, address, length) != 0) {
        trial.outcome = outcomeOfLastBind();
        trial.text = lastSocketError();
    }
    closeSocket(fd);
    return trial;
}

}  // namespace kvrns::platform
