/*
 * Serves the guardian over a private local line and asks it from the client side. A background
 * thread accepts clients one at a time, reads one short word within kWaitMs, and answers "status"
 * with statusText or "cancel" with the outcome of cancelling a pending power-off. askGuardian
 * connects, sends its word with a newline and gathers whatever comes back until reading stops
 * yielding data.
 */
#include "alerts/alert_line.h"

#include <sstream>

#include "alerts/guardian.h"
#include "platform/local_line.h"
#include "platform/stop_requests.h"

namespace kvrns::alerts {

namespace {

// This wait bounds both the server's read of the word and each of the client's reads of the reply.
constexpr int kWaitMs = 2000;

// A line of at most a few bytes, within the wait.
std::string readWord(platform::LocalStream& stream)
{
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    // The loop ends on a newline, on 32 bytes, at the deadline, or when a read brings no data.
    while (received.find('\n') == std::string::npos && received.size() < 32) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 ||
            stream.readSome(received, static_cast<int>(left.count())) != platform::LocalStream::Read::Data)
            break;
    }
    // The result is the text before the newline, capped at 32 bytes; "status\n" gives "status",
    // and with no newline find gives npos, so min picks 32.
    return received.substr(0, std::min(received.find('\n'), std::size_t{32}));
}

}  // namespace

std::string statusText(const Guardian& guardian, std::int64_t nowMs)
{
    std::ostringstream out;
    out << "rules: " << guardian.origin() << '\n';
    for (const std::string& error : guardian.errors()) out << "  error: " << error << '\n';
    for (const RuleStatus& status : guardian.status()) {
        const Rule& rule = *status.rule;
        out << "  " << rule.name << ": " << stateName(status.state);
        // A duration is shown only for a rule that is not quiet and has a recorded start time.
        if (status.state != RuleState::Quiet && status.sinceMs > 0)
            out << " for " << secondsText(nowMs - status.sinceMs);
        out << "\n    when " << describe(rule.when);
        if (rule.clear) out << ", clear " << describe(*rule.clear);
        if (rule.forMs > 0) out << ", for " << secondsText(rule.forMs);
        out << "; actions:";
        for (Action action : rule.actions) out << ' ' << actionName(action);
        out << '\n';
    }
    if (const auto plan = guardian.powerOffPending())
        out << "power-off in " << secondsText(plan->atMs - nowMs) << " (rule \"" << plan->rule
            << "\"); kvrns-cli alerts cancel calls it off\n";
    return out.str();
}

std::unique_ptr<AlertLine> AlertLine::start(const std::string& path, Guardian& guardian, std::string* problem)
{
    auto listener = platform::LocalListener::listen(path, problem);
    if (!listener) return nullptr;
    return std::unique_ptr<AlertLine>(new AlertLine(std::move(listener), guardian));
}

AlertLine::AlertLine(std::unique_ptr<platform::LocalListener> listener, Guardian& guardian)
    : listener_(std::move(listener)), guardian_(guardian)
{
    // The thread starts last, once listener_ and guardian_ are set, because run uses both.
    thread_ = std::make_unique<std::thread>([this] { run(); });
}

AlertLine::~AlertLine()
{
    // Stopping the listener first lets the accept loop end, so join can return.
    listener_->stop();
    thread_->join();
}

// Clients are answered in turn, so a slow one holds up the next for up to kWaitMs.
void AlertLine::run()
{
    platform::keepStopRequestsOffThisThread();
    while (auto client = listener_->accept()) answer(*client);
}

void AlertLine::answer(platform::LocalStream& client)
{
    const std::string word = readWord(client);
    const auto now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    if (word == "status") {
        client.writeAll(statusText(guardian_, now));
    } else if (word == "cancel") {
        client.writeAll(guardian_.cancelPowerOff("kvrns-cli alerts cancel") ? "the power-off is cancelled\n"
                                                                            : "no power-off is pending\n");
    } else {
        client.writeAll("error: ask status or cancel\n");
    }
}

std::optional<std::string> askGuardian(const std::string& path, const std::string& word, std::string* problem)
{
    std::string refusal;
    auto stream = platform::LocalStream::connect(path, &refusal);
    if (!stream) {
        *problem = refusal.empty() ? "nothing listens there" : refusal;
        return std::nullopt;
    }
    stream->writeAll(word + "\n");
    std::string reply;
    // The empty body is intended: readSome appends to reply, and the loop ends on close or
    // timeout.
    while (stream->readSome(reply, kWaitMs) == platform::LocalStream::Read::Data) {
    }
    return reply;
}

}  // namespace kvrns::alerts
