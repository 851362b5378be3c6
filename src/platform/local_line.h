// The private line between KVRNS programs of one user on one machine: a Unix
// socket in the user's private folder, or on Windows a named pipe whose DACL
// lets in this user alone. Both ends check that the process at the other end
// runs as the same user, so nothing another user's process says is believed
// and nothing is said to it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kvrns::platform {

// Where the line called `name` ("dashboard.socket") of a private folder is:
// the socket's path, or the pipe's name (which carries the user's SID).
std::string lineAddress(const std::string& privateFolder, const std::string& name);

// What the line's name stands for now, so that a socket file deleted or
// replaced under a listener that goes on is noticed (a /tmp cleaner); 0 when
// nothing is there. A pipe cannot be taken away: its identity never changes.
std::uint64_t lineIdentity(const std::string& address);

// A connected line to a process of this user.
class LocalStream {
public:
    // Nothing when nobody listens at `address`; nothing too, with `refusal`
    // set, when the process listening runs as another user.
    static std::unique_ptr<LocalStream> connect(const std::string& address, std::string* refusal);
    ~LocalStream();
    LocalStream(const LocalStream&) = delete;
    LocalStream& operator=(const LocalStream&) = delete;

    // Writes all of `bytes`; false when the other end has gone.
    bool writeAll(std::string_view bytes);

    enum class Read { Data, TimedOut, Ended, Failed };
    // Appends what arrives within `timeoutMs` (0: only what is there already)
    // to `into`; Failed with `error` set when the line broke.
    Read readSome(std::string& into, int timeoutMs, std::string* error = nullptr);

    explicit LocalStream(std::intptr_t handle);

private:
    std::intptr_t handle_;
};

// The listening end.
class LocalListener {
public:
    // Listens at `address`, replacing a line left by a program that ended;
    // nothing, with `problem` set, when it cannot (on Windows, when another
    // process already listens under that name).
    static std::unique_ptr<LocalListener> listen(const std::string& address, std::string* problem);
    ~LocalListener();  // stops listening and removes the line
    LocalListener(const LocalListener&) = delete;
    LocalListener& operator=(const LocalListener&) = delete;

    // Waits for the next connection from a process of this user; others are
    // hung up on unheard. Nothing once stop() was called (from any thread).
    std::unique_ptr<LocalStream> accept();
    void stop();

private:
    struct State;
    explicit LocalListener(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Whether the process at the other end of a connected line (a socket
// descriptor, or a pipe handle as Qt's QLocalSocket gives it) runs as this
// user.
bool peerIsThisUser(std::intptr_t nativeHandle);

}  // namespace kvrns::platform
