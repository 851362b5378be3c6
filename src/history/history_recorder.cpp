/*
 * Turns each cycle's tick report into a Sample and appends it to the history store, holding a lock
 * file beside the store so only one program writes it. On a failure the store and lock are
 * dropped, the message is told once, and opening is retried no sooner than a minute later. A file
 * removed or replaced under the writer is reopened at once.
 */
#include "history/history_recorder.h"

#include "protocol/telemetry.h"

namespace kvrns::history {
namespace {

constexpr double kRetrySeconds = 60;

}  // namespace

Sample sampleOf(const TickReport& report, NumberLocale locale)
{
    Sample sample;
    sample.timeMs = report.finishedAtMs;
    sample.sequence = report.sequence;
    // A cycle counts as answered only when a supply was present and answered at least one reading.
    sample.answered = report.devicePresent && report.readingsAnswered > 0;
    for (std::size_t i = 0; i < kReadingCount; ++i) {
        // Readings absent from the report, or whose text does not parse in this locale, are left
        // as Sample has them.
        if (!report.present.test(i)) continue;
        const std::string& text = report.telemetry.*kTelemetryFields[i].member;
        if (const auto value = parseNumber(text, locale)) sample.readings[i] = *value;
    }
    sample.warnings = report.warnings;
    return sample;
}

HistoryRecorder::HistoryRecorder(std::filesystem::path file, NumberLocale locale, Tell tell, SecondsClock clock)
    : file_(std::move(file)), locale_(locale), tell_(std::move(tell)), clock_(std::move(clock))
{
}

HistoryRecorder::~HistoryRecorder()
{
    // Closing the store in the body means it is gone before any member, the lock among them, is
    // destroyed.
    store_.reset();
}

void HistoryRecorder::trouble(const std::string& message)
{
    // The same message is told once however often it recurs, and each failure pushes the next
    // attempt a minute on.
    if (message != told_ && tell_) tell_(message);
    told_ = message;
    nextTry_ = clock_() + kRetrySeconds;
}

bool HistoryRecorder::takeFile()
{
    if (const std::string why = makePrivateFolderFor(file_); !why.empty()) {
        trouble("history: cannot record to " + file_.string() + ": " + why + "; the readings go on without it");
        return false;
    }
    if (!lock_) {
        // One writer per file: a lock beside it, held while this program records.
        bool held = false;
        std::string problem;
        lock_ = platform::FileLock::take(file_.string() + ".lock", &held, &problem);
        if (held) {
            trouble("history: another KVRNS program records to " + file_.string() + "; this one does not");
            return false;
        }
        if (!lock_) {
            trouble("history: cannot record to " + file_.string() + " (" + problem +
                    "); the readings go on without it");
            return false;
        }
    }
    std::string error;
    store_ = HistoryStore::open(file_, HistoryStore::Mode::Write, &error);
    if (!store_) {
        // The lock goes with the failed store, so the next attempt takes both again.
        lock_.reset();
        trouble("history: cannot record to " + error + "; the readings go on without it");
        return false;
    }
    fileIdentity_ = platform::identityOf(file_);
    return true;
}

bool HistoryRecorder::fileGoneOrReplaced() const
{
    const auto now = platform::identityOf(file_);
    return !now || now != fileIdentity_;
}

void HistoryRecorder::record(const TickReport& report)
{
    if (report.kind != TickKind::Cycle) return;
    if (store_ && fileGoneOrReplaced()) {
        // Deleted (or replaced) under the writer: the cycles would go to a
        // file nobody can read. A new one, and its lock, at once.
        if (tell_) tell_("history: " + file_.string() + " was removed or replaced while recording; starting it anew");
        store_.reset();
        lock_.reset();
        // Clearing told_ and nextTry_ lets the reopen below run now and report any new failure.
        told_.clear();
        nextTry_ = 0;
    }
    if (!store_) {
        if (clock_() < nextTry_ || !takeFile()) return;
        if (!told_.empty() && tell_) tell_("history: recording to " + file_.string() + " again");
        told_.clear();
    }
    std::string error;
    if (store_->record(sampleOf(report, locale_), &error)) return;
    store_.reset();
    lock_.reset();
    trouble("history: cannot record to " + file_.string() + " (" + error + "); the readings go on without it");
}

}  // namespace kvrns::history
