/*
 * Replays a text script as a supply. fromText parses each REQUEST => ANSWER line into a map keyed
 * by the whole zero-padded request, and one interface named after the script is listed and opened.
 * A connection's write looks the request up through answer and keeps the result for the next read,
 * which copies it or else sleeps out the wait and times out.
 */
#include "device/script_supply.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "common/file_read.h"

namespace kvrns::device {
namespace {

std::string trim(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

bool isHexPair(const std::string& token)
{
    return token.size() == 2 && std::isxdigit(static_cast<unsigned char>(token[0])) &&
           std::isxdigit(static_cast<unsigned char>(token[1]));
}

// Reads blank-separated byte pairs; throws a message without the location.
Report parseBytes(const std::string& text, const char* what)
{
    Report bytes{};
    std::istringstream in(text);
    std::string token;
    std::size_t count = 0;
    while (in >> token) {
        if (!isHexPair(token))
            throw ScriptError(std::string(what) + " byte '" + token + "' is not two hexadecimal digits");
        // One pair beyond the Report's size is an error, not a silent cut.
        if (count == bytes.size())
            throw ScriptError(std::string(what) + " has more than " + std::to_string(bytes.size()) + " bytes");
        bytes[count++] = static_cast<std::uint8_t>(std::stoul(token, nullptr, 16));
    }
    if (count == 0) throw ScriptError(std::string(what) + " is empty");
    return bytes;
}

}  // namespace

class ScriptSupply::Connection final : public HidConnection {
public:
    explicit Connection(ScriptSupply& supply) : supply_(supply) {}
    ReportLengths reportLengths() const override { return {}; }
    int write(std::span<const std::uint8_t> report) override
    {
        Report request{};
        // A zeroed Report pads a short request the way parseBytes pads a script line, so map
        // lookups compare like with like.
        std::copy_n(report.begin(), std::min(report.size(), request.size()), request.begin());
        pending_ = supply_.answer(request);
        return static_cast<int>(report.size());
    }
    ReadStatus read(std::span<std::uint8_t> report, int timeoutMs) override
    {
        // Nothing pending covers both a timeout line and a request the script lacks. A consumed
        // answer also leaves nothing, so a second read without a write times out.
        if (!pending_) {
            supply_.sleep_(timeoutMs / 1000.0);
            return ReadStatus::Timeout;
        }
        std::copy_n(pending_->begin(), std::min(report.size(), pending_->size()), report.begin());
        pending_.reset();
        return ReadStatus::Ok;
    }

private:
    ScriptSupply& supply_;
    std::optional<Report> pending_;
};

std::unique_ptr<ScriptSupply> ScriptSupply::fromFile(const std::string& path, SleepFor sleep)
{
    // A trace of a day's polling is a few megabytes; more is not a script.
    constexpr std::size_t kMaxScriptBytes = 64 << 20;
    // Files over 64 << 20 bytes are refused with readRegularFile's reason.
    FileText file = readRegularFile(path, kMaxScriptBytes);
    if (!file.text) throw ScriptError(path + ": cannot read the script file: it " + file.problem);
    return fromText(*file.text, path, std::move(sleep));
}

std::unique_ptr<ScriptSupply> ScriptSupply::fromText(const std::string& text, const std::string& name, SleepFor sleep)
{
    // make_unique cannot reach the private constructor, hence new.
    std::unique_ptr<ScriptSupply> supply(new ScriptSupply(name, std::move(sleep)));
    std::istringstream in(text);
    std::string raw;
    for (int lineNumber = 1; std::getline(in, raw); ++lineNumber) {
        // Everything from '#' on is a comment, even after a request. Blank lines are skipped but
        // still counted.
        const std::string line = trim(raw.substr(0, raw.find('#')));
        if (line.empty()) continue;
        try {
            const auto arrow = line.find("=>");
            if (arrow == std::string::npos) throw ScriptError("expected 'REQUEST => ANSWER'");
            const Report request = parseBytes(line.substr(0, arrow), "request");
            const std::string answerText = trim(line.substr(arrow + 2));
            std::optional<Report> answer;
            if (answerText != "timeout") answer = parseBytes(answerText, "answer");
            supply->entries_[request].answers.push_back(answer);
        } catch (const ScriptError& e) {
            // Inner messages gain the name and the line, for example script:3: answer byte 'G1' is
            // not two hexadecimal digits.
            throw ScriptError(name + ":" + std::to_string(lineNumber) + ": " + e.what());
        }
    }
    return supply;
}

std::vector<HidInterface> ScriptSupply::enumerate()
{
    return {{"script:" + name_, wire::kVendorId, wire::kProductId}};
}

std::unique_ptr<HidConnection> ScriptSupply::open(const std::string& path, std::string* error)
{
    if (path != "script:" + name_) {
        if (error) *error = "no such scripted supply";
        return nullptr;
    }
    return std::make_unique<Connection>(*this);
}

std::optional<Report> ScriptSupply::answer(const Report& request)
{
    const auto found = entries_.find(request);
    if (found == entries_.end()) return std::nullopt;
    Entry& entry = found->second;
    // Every entry has at least one answer. With A, timeout, B listed, calls give A, nothing, B,
    // then B from then on: next stops at the list's end.
    const std::size_t index = std::min(entry.next, entry.answers.size() - 1);
    if (entry.next < entry.answers.size()) ++entry.next;
    return entry.answers[index];
}

}  // namespace kvrns::device
