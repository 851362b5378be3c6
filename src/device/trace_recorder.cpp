#include "device/trace_recorder.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "common/file_read.h"
#include "platform/files.h"

namespace kvrns::device {

std::string reportText(std::span<const std::uint8_t> bytes, std::size_t keep)
{
    std::size_t shown = bytes.size();
    while (shown > keep && bytes[shown - 1] == 0) --shown;
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(shown * 3);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i) text += ' ';
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

namespace {

constexpr std::string_view kHeader =
    "# kvrns trace, one exchange per line: REQUEST => ANSWER (replay with --device script:FILE)";

// Why `path` may not be recorded to, or nothing.
std::optional<std::string> refusal(const std::filesystem::path& path, const std::vector<std::filesystem::path>& inUse)
{
    namespace fs = std::filesystem;
    // Whether or not the file is there yet: a trace into the CSV log or the
    // history would ruin both.
    for (const fs::path& other : inUse)
        if (!other.empty() && namesSameFile(path, other))
            return "is a file this program reads or writes already; choose another file for the trace";
    std::error_code ec;
    if (!fs::exists(path, ec)) return std::nullopt;
    if (const std::string problem = notARegularFile(path); !problem.empty()) return problem;
    std::ifstream in(path, std::ios::binary);
    std::string first;
    std::getline(in, first);
    if (!first.empty() && first.back() == '\r') first.pop_back();
    if (fs::file_size(path, ec) > 0 && first != kHeader)
        return "exists and is not a trace this program wrote; choose another file (it is left as it is)";
    return std::nullopt;
}

}  // namespace

std::unique_ptr<TraceRecorder> TraceRecorder::create(const std::filesystem::path& path, std::string* error,
                                                     const std::vector<std::filesystem::path>& inUse)
{
    if (const auto why = refusal(path, inUse)) {
        if (error) *error = path.string() + ": cannot write the trace there: it " + *why;
        return nullptr;
    }
    // Every exchange with the supply, the user's alone whatever the umask.
    std::FILE* file = platform::openPrivateForWriting(path);
    if (!file) {
        if (error) *error = path.string() + ": cannot write the trace: " + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<TraceRecorder> recorder(new TraceRecorder(file, path));
    recorder->writeLine(std::string(kHeader));
    return recorder;
}

TraceRecorder::~TraceRecorder()
{
    if (pendingRequest_) writeLine("# " + *pendingRequest_ + " (no answer was read)");
    std::fclose(file_);
}

void TraceRecorder::record(const ExchangeEvent& event)
{
    if (event.kind == ExchangeEvent::Kind::Write) {
        // A write whose answer was never read (a rail-mode frame sent with
        // no supply open) replays as nothing; keep it visible as a comment.
        if (pendingRequest_) writeLine("# " + *pendingRequest_ + " (no answer was read)");
        pendingRequest_ = reportText(event.bytes);
        return;
    }
    if (!pendingRequest_) return;
    std::string line = *pendingRequest_ + " => ";
    switch (event.status) {
        case ReadStatus::Ok: line += reportText(event.bytes); break;
        case ReadStatus::Timeout: line += "timeout"; break;
        // Replay has no other way to fail a read; the comment keeps the difference.
        case ReadStatus::Failed: line += "timeout    # the read failed"; break;
    }
    pendingRequest_.reset();
    writeLine(line);
}

void TraceRecorder::writeLine(const std::string& line)
{
    if (std::fputs(line.c_str(), file_) < 0 || std::fputc('\n', file_) == EOF || std::fflush(file_) != 0) good_ = false;
}

}  // namespace kvrns::device
