/*
 * Gives kvrns-cli a line-based conversation with a running dashboard over a local stream. connect
 * refuses the socket unless its folder passes the private-folder check. After that, send writes
 * one request line and receive returns one reply line. buffered_ holds the bytes read but not yet
 * returned between calls, so a reply can arrive over several reads and several replies can arrive
 * in one. exchange pairs one send with one receive, and a subscription calls receive again and
 * again.
 */
#include "app/owner/owner_client.h"

#include <chrono>
#include <filesystem>

#include "app/owner/owner_protocol.h"
#include "app/owner/private_folder.h"
#include "platform/local_line.h"

namespace kvrns::owner {

std::unique_ptr<DashboardClient> DashboardClient::connect(const std::string& socketPath, std::string* refusal)
{
    // The folder first: a line in a folder another user can reach is one
    // another user may have put there.
    const std::string folder = socketPath.substr(0, socketPath.find_last_of("/\\"));
    // A refusal reason is given only when something exists at the socket path; with no socket
    // there, nobody is listening, and refusal stays untouched.
    if (const std::string problem = securePrivateFolder(folder, currentUid(), false); !problem.empty()) {
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::symlink_status(socketPath, ec)) && refusal) *refusal = problem;
        return nullptr;
    }
    auto stream = platform::LocalStream::connect(socketPath, refusal);
    if (!stream) return nullptr;
    return std::unique_ptr<DashboardClient>(new DashboardClient(std::move(stream)));
}

DashboardClient::DashboardClient(std::unique_ptr<platform::LocalStream> stream) : stream_(std::move(stream)) {}

DashboardClient::~DashboardClient() = default;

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
    if (stream_->writeAll(request + "\n")) return true;
    // A dashboard that refuses a client (too many already) says why and
    // hangs up: the reason may be waiting to be read.
    if (refusalWaiting()) return true;
    if (error) *error = "the dashboard has ended";
    return false;
}

bool DashboardClient::refusalWaiting()
{
    // A zero wait takes only what is already readable. The loop stops once more than a line's
    // worth is buffered, so a peer that keeps writing cannot grow the buffer without end.
    while (buffered_.size() <= kMaxLineBytes && stream_->readSome(buffered_, 0) == platform::LocalStream::Read::Data) {
    }
    return buffered_.find('\n') != std::string::npos;
}

DashboardClient::Received DashboardClient::receive(int timeoutMs)
{
    using Read = platform::LocalStream::Read;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        // Bytes after the newline stay buffered for the next call, so lines that came in one read
        // are handed out one per call.
        if (const auto end = buffered_.find('\n'); end != std::string::npos) {
            std::string reply = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return {std::move(reply), false, {}};
        }
        // Checked only when no newline is buffered, so a reply up to kMaxLineBytes long still gets
        // through.
        if (buffered_.size() > kMaxLineBytes)
            return {std::nullopt, false, "the dashboard's reply is longer than a line may be"};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        // The wait left is worked out again on each pass, so many partial reads cannot stretch the
        // total past timeoutMs.
        if (left <= 0) return {std::nullopt, true, {}};
        std::string problem;
        switch (stream_->readSome(buffered_, static_cast<int>(left), &problem)) {
            case Read::Data:
            case Read::TimedOut: break;  // the deadline check above ends it
            case Read::Ended: return {std::nullopt, false, "the dashboard has ended"};
            case Read::Failed: return {std::nullopt, false, "cannot wait for the dashboard: " + problem};
        }
    }
}

}  // namespace kvrns::owner
