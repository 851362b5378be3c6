/*
 * Carries the local line over Windows named pipes: lineAddress puts the current user's SID into
 * the pipe name, LocalListener keeps one waiting pipe instance and hands each connected one to a
 * LocalStream, and LocalStream reads and writes through overlapped I/O with timeouts. Before a
 * stream is handed out, each side compares the user SID of the process at the other end with its
 * own. The listener's manual-reset stop event lets another thread wake a blocked accept(), which
 * then returns nothing. Every read and write goes through overlapped(), which turns a started
 * operation into a wait followed by its result.
 */
#include "platform/local_line.h"

#include <windows.h>

#include "platform/windows/user.h"

namespace kvrns::platform {
namespace {

using windows::currentUserSid;
using windows::errorText;
using windows::narrow;
using windows::processUserSid;
using windows::wide;

// Size of each pipe buffer and the largest single write writeAll issues: a 200 KiB message goes
// out as writes of 64, 64, 64 and 8 KiB.
constexpr DWORD kBufferBytes = 64 * 1024;

HANDLE handleOf(std::intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

// One overlapped operation on a pipe, waited for at most `timeoutMs`
// (INFINITE for ever); its bytes, or the error. A wait that runs out
// cancels the operation, which may have completed meanwhile.
struct Completion {
    bool done = false;
    DWORD bytes = 0;
    DWORD error = ERROR_SUCCESS;
};

// start() issues the operation on the OVERLAPPED; it returns true when the operation completed at
// once, or false with ERROR_IO_PENDING when it was queued, and either way the result is gathered
// below.
template <typename Start>
Completion overlapped(HANDLE pipe, DWORD timeoutMs, Start start)
{
    OVERLAPPED operation{};
    operation.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Completion result;
    // Any other failure means nothing was queued, so there is nothing to wait for or cancel.
    if (!start(&operation) && GetLastError() != ERROR_IO_PENDING) {
        result.error = GetLastError();
        CloseHandle(operation.hEvent);
        return result;
    }
    // After a cancel the blocking GetOverlappedResult still waits for the operation to finish, so
    // the OVERLAPPED and the caller's buffer on the stack are no longer in use when this returns;
    // a cancelled read reports ERROR_OPERATION_ABORTED.
    if (WaitForSingleObject(operation.hEvent, timeoutMs) != WAIT_OBJECT_0) CancelIoEx(pipe, &operation);
    if (GetOverlappedResult(pipe, &operation, &result.bytes, TRUE))
        result.done = true;
    else
        result.error = GetLastError();
    CloseHandle(operation.hEvent);
    return result;
}

// These errors mean the other end closed or disconnected, and are read as the end of the stream
// rather than as a failure.
bool ended(DWORD error)
{
    return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_NO_DATA;
}

HANDLE createInstance(const std::wstring& name, bool first, DWORD* error)
{
    windows::PrivateSecurity security;
    // First instance only: if another process, whoever it runs as, already
    // holds the name, this one must not pose beside it.
    const HANDLE pipe = CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, PIPE_UNLIMITED_INSTANCES,
        kBufferBytes, kBufferBytes, 0, security.attributes());
    // The error is optional; only listen() asks for it.
    if (pipe == INVALID_HANDLE_VALUE && error) *error = GetLastError();
    return pipe;
}

}  // namespace

std::string lineAddress(const std::string&, const std::string& name)
{
    // Pipes live in one namespace for the whole machine: the user's SID in
    // the name keeps users apart, the DACL and the checks keep others out.
    return "\\\\.\\pipe\\kvrns-" + narrow(currentUserSid()) + "-" + name;
}

std::uint64_t lineIdentity(const std::string&)
{
    return 1;
}

// Asks the pipe for the client's process id and compares that process's user SID with this
// process's; a SID that cannot be found counts as another user.
bool peerIsThisUser(std::intptr_t nativeHandle)
{
    ULONG client = 0;
    if (!GetNamedPipeClientProcessId(handleOf(nativeHandle), &client)) return false;
    const std::wstring peer = processUserSid(client);
    return !peer.empty() && peer == currentUserSid();
}

LocalStream::LocalStream(std::intptr_t handle) : handle_(handle) {}

LocalStream::~LocalStream()
{
    CloseHandle(handleOf(handle_));
}

// Tries the open twice; after ERROR_PIPE_BUSY it waits up to 2 s for a free instance before the
// second try.
std::unique_ptr<LocalStream> LocalStream::connect(const std::string& address, std::string* refusal)
{
    const std::wstring name = wide(address);
    HANDLE pipe = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 2 && pipe == INVALID_HANDLE_VALUE; ++attempt) {
        // SECURITY_IDENTIFICATION lets the server identify this client but not act as it.
        pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        // Every instance busy with another client: wait briefly for one.
        if (pipe == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PIPE_BUSY) WaitNamedPipeW(name.c_str(), 2000);
    }
    if (pipe == INVALID_HANDLE_VALUE) return nullptr;  // nobody listens
    ULONG server = 0;
    const std::wstring peer = GetNamedPipeServerProcessId(pipe, &server) ? processUserSid(server) : std::wstring();
    // The server must run as this user too, so a process that took the name first under another
    // user receives nothing from this side.
    if (peer.empty() || peer != currentUserSid()) {
        CloseHandle(pipe);
        if (refusal)
            *refusal =
                address + " is held by " +
                (peer.empty() ? std::string("a process of unknown user") : "another user (" + narrow(peer) + ")");
        return nullptr;
    }
    return std::make_unique<LocalStream>(reinterpret_cast<std::intptr_t>(pipe));
}

// Sends at most kBufferBytes per write and waits on each without limit; a write that fails or
// moves no bytes ends the call with false.
bool LocalStream::writeAll(std::string_view bytes)
{
    const HANDLE pipe = handleOf(handle_);
    for (std::size_t sent = 0; sent < bytes.size();) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - sent, kBufferBytes));
        const Completion write = overlapped(pipe, INFINITE, [&](OVERLAPPED* operation) {
            return WriteFile(pipe, bytes.data() + sent, chunk, nullptr, operation) != 0;
        });
        if (!write.done || write.bytes == 0) return false;
        sent += write.bytes;
    }
    return true;
}

// One read of up to 4096 bytes, appended to `into`; a negative timeout waits for ever.
LocalStream::Read LocalStream::readSome(std::string& into, int timeoutMs, std::string* error)
{
    const HANDLE pipe = handleOf(handle_);
    char chunk[4096];
    const Completion read =
        overlapped(pipe, static_cast<DWORD>(timeoutMs < 0 ? INFINITE : timeoutMs),
                   [&](OVERLAPPED* operation) { return ReadFile(pipe, chunk, sizeof chunk, nullptr, operation) != 0; });
    if (read.done && read.bytes > 0) {
        into.append(chunk, read.bytes);
        return Read::Data;
    }
    // A read that completed with no bytes, or a closed-pipe error, is the end of the stream; a
    // cancelled wait is a timeout.
    if (read.done || ended(read.error)) return Read::Ended;
    if (read.error == ERROR_OPERATION_ABORTED) return Read::TimedOut;
    if (error) *error = errorText(read.error);
    return Read::Failed;
}

struct LocalListener::State {
    std::wstring name;
    HANDLE next = INVALID_HANDLE_VALUE;  // the instance the next client connects to
    HANDLE stop = nullptr;
};

LocalListener::LocalListener(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<LocalListener> LocalListener::listen(const std::string& address, std::string* problem)
{
    auto state = std::make_unique<State>();
    state->name = wide(address);
    DWORD error = ERROR_SUCCESS;
    // Someone who answers under the name already listens there (wine does
    // not enforce the first-instance flag below; Windows does).
    const HANDLE probe = CreateFileW(state->name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // A successful open, or ERROR_PIPE_BUSY when every instance is taken, means a server already
    // holds the name.
    if (probe != INVALID_HANDLE_VALUE || GetLastError() == ERROR_PIPE_BUSY) {
        if (probe != INVALID_HANDLE_VALUE) CloseHandle(probe);
        if (problem) *problem = address + ": another process already listens under this name";
        return nullptr;
    }
    state->next = createInstance(state->name, true, &error);
    if (state->next == INVALID_HANDLE_VALUE) {
        if (problem)
            *problem = address + ": " +
                       (error == ERROR_ACCESS_DENIED ? std::string("another process already listens under this name")
                                                     : errorText(error));
        return nullptr;
    }
    // Manual-reset, so once set it stays set and every later accept() sees it.
    state->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return std::unique_ptr<LocalListener>(new LocalListener(std::move(state)));
}

LocalListener::~LocalListener()
{
    // The name goes with its last instance.
    if (state_->next != INVALID_HANDLE_VALUE) CloseHandle(state_->next);
    CloseHandle(state_->stop);
}

void LocalListener::stop()
{
    SetEvent(state_->stop);
}

// Waits on the pending connect and the stop event together; if the stop event wakes it first, the
// connect is cancelled.
std::unique_ptr<LocalStream> LocalListener::accept()
{
    while (state_->next != INVALID_HANDLE_VALUE) {
        const HANDLE pipe = state_->next;
        OVERLAPPED operation{};
        operation.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        bool connected = ConnectNamedPipe(pipe, &operation) != 0 || GetLastError() == ERROR_PIPE_CONNECTED;
        if (!connected && GetLastError() == ERROR_IO_PENDING) {
            const HANDLE events[2] = {operation.hEvent, state_->stop};
            const DWORD woke = WaitForMultipleObjects(2, events, FALSE, INFINITE);
            if (woke != WAIT_OBJECT_0) CancelIoEx(pipe, &operation);
            DWORD ignored = 0;
            connected = GetOverlappedResult(pipe, &operation, &ignored, TRUE) != 0;
        }
        CloseHandle(operation.hEvent);
        // Checked after each attempt, so a stop wins even over a client that has just connected;
        // that instance stays as `next`, and the destructor closes it.
        if (WaitForSingleObject(state_->stop, 0) == WAIT_OBJECT_0) return nullptr;
        // The next client gets a fresh instance; this one is the stream's now.
        state_->next = createInstance(state_->name, false, nullptr);
        if (connected && peerIsThisUser(reinterpret_cast<std::intptr_t>(pipe)))
            return std::make_unique<LocalStream>(reinterpret_cast<std::intptr_t>(pipe));
        DisconnectNamedPipe(pipe);  // another user's process: not a word to it
        CloseHandle(pipe);
    }
    return nullptr;
}

}  // namespace kvrns::platform
