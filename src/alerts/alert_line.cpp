#include "alerts/alert_line.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <sstream>

#include "alerts/guardian.h"
#include "app/owner/private_folder.h"

namespace kvrns::alerts {

namespace {

constexpr int kWaitMs = 2000;

bool fillAddress(const std::string& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool sameUser(int fd)
{
    return owner::peerUid(fd) == owner::currentUid();
}

// A line of at most a few bytes, within the wait.
std::string readWord(int fd)
{
    std::string word;
    char c = 0;
    pollfd in{fd, POLLIN, 0};
    while (word.size() < 32 && ::poll(&in, 1, kWaitMs) > 0 && ::read(fd, &c, 1) == 1 && c != '\n') word += c;
    return word;
}

void writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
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
    sockaddr_un address{};
    if (!fillAddress(path, address)) {
        *problem = path + ": the path is too long for a local socket";
        return nullptr;
    }
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::unlink(path.c_str());  // one left by a program that ended without removing it
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 4) != 0) {
        *problem = path + ": " + std::strerror(errno);
        if (listener >= 0) ::close(listener);
        return nullptr;
    }
    return std::unique_ptr<AlertLine>(
        new AlertLine(listener, ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK), path, guardian));
}

AlertLine::AlertLine(int listener, int wake, std::string path, Guardian& guardian)
    : listener_(listener), wake_(wake), path_(std::move(path)), guardian_(guardian)
{
    thread_ = std::make_unique<std::thread>([this] { run(); });
}

AlertLine::~AlertLine()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
    thread_->join();
    ::close(listener_);
    ::close(wake_);
    ::unlink(path_.c_str());
}

void AlertLine::run()
{
    // Stop requests are the main thread's to take.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    while (true) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        if (sameUser(client)) answer(client);
        ::close(client);
    }
}

void AlertLine::answer(int client)
{
    const std::string word = readWord(client);
    const auto now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    if (word == "status") {
        writeAll(client, statusText(guardian_, now));
    } else if (word == "cancel") {
        writeAll(client, guardian_.cancelPowerOff("kvrns-cli alerts cancel") ? "the power-off is cancelled\n"
                                                                             : "no power-off is pending\n");
    } else {
        writeAll(client, "error: ask status or cancel\n");
    }
}

std::optional<std::string> askGuardian(const std::string& path, const std::string& word, std::string* problem)
{
    sockaddr_un address{};
    if (!fillAddress(path, address)) {
        *problem = path + ": the path is too long for a local socket";
        return std::nullopt;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || !sameUser(fd)) {
        *problem = std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return std::nullopt;
    }
    writeAll(fd, word + "\n");
    std::string reply;
    char buffer[4096];
    pollfd in{fd, POLLIN, 0};
    while (::poll(&in, 1, kWaitMs) > 0) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return reply;
}

}  // namespace kvrns::alerts
