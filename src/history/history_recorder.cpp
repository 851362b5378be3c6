#include "history/history_recorder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
    sample.answered = report.devicePresent && report.readingsAnswered > 0;
    for (std::size_t i = 0; i < kReadingCount; ++i) {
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
    store_.reset();
    if (lockFd_ >= 0) ::close(lockFd_);
}

void HistoryRecorder::trouble(const std::string& message)
{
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
    if (lockFd_ < 0) {
        // One writer per file: a lock beside it, held while this program runs.
        const std::string lock = file_.string() + ".lock";
        lockFd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lockFd_ < 0) {
            trouble("history: cannot record to " + file_.string() + " (" + std::strerror(errno) +
                    "); the readings go on without it");
            return false;
        }
    }
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        trouble("history: another KVRNS program records to " + file_.string() + "; this one does not");
        return false;
    }
    std::string error;
    store_ = HistoryStore::open(file_, HistoryStore::Mode::Write, &error);
    if (!store_) {
        ::flock(lockFd_, LOCK_UN);
        trouble("history: cannot record to " + error + "; the readings go on without it");
        return false;
    }
    struct stat info {};
    if (::stat(file_.c_str(), &info) == 0) {
        fileDevice_ = info.st_dev;
        fileInode_ = info.st_ino;
    }
    return true;
}

bool HistoryRecorder::fileGoneOrReplaced() const
{
    struct stat info {};
    return ::stat(file_.c_str(), &info) != 0 || info.st_dev != fileDevice_ || info.st_ino != fileInode_;
}

void HistoryRecorder::record(const TickReport& report)
{
    if (report.kind != TickKind::Cycle) return;
    if (store_ && fileGoneOrReplaced()) {
        // Deleted (or replaced) under the writer: the cycles would go to a
        // file nobody can read. A new one, and its lock, at once.
        if (tell_) tell_("history: " + file_.string() + " was removed or replaced while recording; starting it anew");
        store_.reset();
        ::close(lockFd_);
        lockFd_ = -1;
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
    ::flock(lockFd_, LOCK_UN);
    trouble("history: cannot record to " + file_.string() + " (" + error + "); the readings go on without it");
}

}  // namespace kvrns::history
