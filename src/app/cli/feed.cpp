#include "app/cli/feed.h"

#include <cmath>

#include "app/cli/guard.h"

namespace kvrns::cli {
namespace {

// The dashboard sends a cycle every second. Its first comes a second after
// the dashboard shows, which its intro notice may delay by five; a cycle
// with a silent supply takes a 1.5 s wait or two.
constexpr int kDashboardSilenceMs = 15000;
// How long one wait for the dashboard lasts before a stop request is looked for.
constexpr int kStopCheckMs = 200;

}  // namespace

std::optional<int> Feed::start(bool keepSearching)
{
    dashboard_ = findDashboard(s_);
    if (!dashboard_) return openSupply(keepSearching);
    if (s_.options.record)
        s_.env.err << "kvrns-cli: --record: nothing to record, the running dashboard owns the supply "
                      "(start the dashboard with --record FILE instead)\n";
    std::string problem;
    if (!dashboard_->send(owner::encodeRequest({owner::RequestKind::Subscribe}), &problem))
        return s_.fail("kvrns-cli: " + problem);
    bool stopped = false;
    first_ = receive(stopped);
    if (!first_) return stopped ? std::optional<int>(kExitOk) : std::optional<int>(kExitError);
    s_.env.err << "kvrns-cli: reading from the running dashboard" << (first_->simulated ? " (simulated supply)" : "")
               << '\n';
    if (!first_->report.devicePresent && !keepSearching)
        return s_.fail("no power supply found (the running dashboard has none)", kExitNoSupply);
    return std::nullopt;
}

std::optional<int> Feed::openSupply(bool keepSearching)
{
    if (!openSettings(s_)) return kExitError;
    if (connect(s_)) {
        if (guarded_) startGuard(s_);
        return std::nullopt;
    }
    if (!keepSearching) return noSupply(s_);
    noSupply(s_);
    if (guarded_) startGuard(s_);
    s_.env.err << "kvrns-cli: searching for it every cycle\n";
    return std::nullopt;
}

std::optional<owner::Snapshot> Feed::receive(bool& stopped)
{
    stopped = false;
    for (int waited = 0; waited < kDashboardSilenceMs; waited += kStopCheckMs) {
        const auto received = dashboard_->receive(kStopCheckMs);
        if (received.line) {
            std::string problem;
            auto reply = readReply(*received.line, owner::RequestKind::Subscribe, &problem);
            if (reply && !reply->error.empty()) problem = "the dashboard refused the request: " + reply->error;
            if (reply && reply->snapshot) return std::move(*reply->snapshot);
            s_.env.err << "kvrns-cli: " << problem << '\n';
            return std::nullopt;
        }
        if (!received.timedOut) {
            s_.env.err << "kvrns-cli: " << received.error << '\n';
            return std::nullopt;
        }
        if (!pauseBetweenCycles(s_.env, 0)) {
            stopped = true;
            return std::nullopt;
        }
    }
    s_.env.err << "kvrns-cli: the dashboard sent no cycle for " << kDashboardSilenceMs / 1000 << " s\n";
    return std::nullopt;
}

std::optional<TickReport> Feed::next()
{
    if (dashboard_) {
        if (auto report = nextFromDashboard()) return report;
        if (!dashboard_) {
            // The dashboard has ended or stopped answering: the supply may be free.
            s_.env.err << "kvrns-cli: opening the supply here instead\n";
            if (!s_.engine) openSupply(true);
            scheduleStart_ = s_.env.clock();
            slot_ = 0;
            anyTaken_ = false;
        } else {
            return std::nullopt;  // stopped
        }
    }
    return nextHere();
}

std::optional<TickReport> Feed::nextFromDashboard()
{
    while (true) {
        std::optional<owner::Snapshot> snapshot = std::move(first_);
        first_.reset();
        if (!snapshot) {
            bool stopped = false;
            snapshot = receive(stopped);
            if (!snapshot) {
                if (!stopped) dashboard_.reset();
                return std::nullopt;
            }
        }
        const TickReport& report = snapshot->report;
        if (report.sequence <= lastReceived_) continue;  // never the same cycle twice
        if (lastReceived_ != 0 && report.sequence > lastReceived_ + 1) {
            const std::uint64_t missed = report.sequence - lastReceived_ - 1;
            s_.env.err << "kvrns-cli: missed " << missed << " cycle" << (missed == 1 ? "" : "s")
                       << " of the dashboard (this reader fell behind)\n";
        }
        lastReceived_ = report.sequence;
        const auto spacingMs = static_cast<std::int64_t>(std::llround(interval_ * 1000)) - 500;
        if (anyTaken_ && report.finishedAtMs - lastTakenAtMs_ < spacingMs) continue;
        anyTaken_ = true;
        lastTakenAtMs_ = report.finishedAtMs;
        return std::move(snapshot->report);
    }
}

bool Feed::waitUntil(double deadline)
{
    const double left = deadline - s_.env.clock();
    return left <= 0 || pauseBetweenCycles(s_.env, left);
}

std::optional<TickReport> Feed::nextHere()
{
    if (!anyTaken_) {
        anyTaken_ = true;
        scheduleStart_ = s_.env.clock();
        slot_ = 0;
    } else if (interval_ > 0) {
        // Cycles start at whole multiples of the interval from the first; a
        // cycle that ran past its slot (a silent supply's wait) skips the
        // slots it missed rather than running late ones back to back.
        const double now = s_.env.clock();
        std::uint64_t next = slot_ + 1;
        const double behind = (now - scheduleStart_) / interval_;
        if (behind > static_cast<double>(next)) next = static_cast<std::uint64_t>(std::ceil(behind));
        slot_ = next;
        if (!waitUntil(scheduleStart_ + static_cast<double>(slot_) * interval_)) return std::nullopt;
    }
    if (!s_.engine) {
        TickReport report;
        report.kind = TickKind::Failed;
        report.error = "no readings";
        report.errorDetail = "the settings could not be read";
        return report;
    }
    if (s_.guard && s_.guard->takeResume()) {
        // The supply may have lost its steps and rail mode while the computer slept.
        s_.engine->clearSetVolNum();
        s_.env.err
            << "kvrns-cli: resumed from sleep: the stored fine-tune steps and rail mode go to the supply again\n";
        resumeDeliveryWatched_ = true;
    }
    TickReport report = s_.engine->tick();
    if (resumeDeliveryWatched_ && report.delivered) {
        resumeDeliveryWatched_ = false;
        if (report.deliveryPending)
            s_.env.err << "kvrns-cli: after the resume the supply did not acknowledge the stored fine-tune steps and "
                          "rail mode; they are sent again every cycle until it does\n";
    }
    // Cycles run here are this program's to keep; the dashboard's it keeps
    // itself.
    if (s_.history) s_.history->record(report);
    if (s_.guard) s_.guard->tick(report);
    return report;
}

}  // namespace kvrns::cli
