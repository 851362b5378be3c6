/*
 * Writes one CSV row per polling cycle to a log file. open refuses any path that is not a regular
 * file, and any existing file whose first line differs from header(). It then appends in binary
 * mode, writing the header to an empty file or a newline after an unfinished last row. append
 * builds each row in kTelemetryFields order, normalises decimal points with machineNumber and
 * quotes fields with csvField. Every write goes through writeDurably, which reports success only
 * after fwrite, fflush and platform::syncFile all succeed.
 */
#include "app/cli/csv_log.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "common/file_read.h"
#include "platform/files.h"
#include "warnings/evaluation.h"

namespace kvrns::cli {
namespace {

std::string problemWith(const std::filesystem::path& path, const std::string& what)
{
    // errno is read at call time, so this must be called straight after the failing fopen or
    // write, before another call can overwrite it.
    return path.string() + ": " + what + ": " + std::strerror(errno);
}

}  // namespace

std::string csvField(const std::string& text)
{
    // Text with no comma, quote, CR or LF passes unchanged; otherwise it is wrapped in quotes with
    // each quote doubled, e.g. 12,5 becomes "12,5" and a"b becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string machineNumber(const std::string& text, NumberLocale locale)
{
    std::string out = text;
    // Only the locale's decimal separator is swapped, e.g. with ',' the text 3,14 becomes 3.14; a
    // '.' locale returns the text as it came.
    if (locale.decimalSeparator != '.')
        for (char& c : out)
            if (c == locale.decimalSeparator) c = '.';
    return out;
}

std::string CsvLog::header()
{
    std::string line = "time";
    for (const auto& field : kTelemetryFields) line += "," + std::string(field.name);
    return line + ",warnings";
}

std::unique_ptr<CsvLog> CsvLog::open(const std::filesystem::path& path, std::string* error)
{
    // A FIFO would hold the open until a reader came; a folder is no log.
    if (const std::string problem = notARegularFile(path); !problem.empty()) {
        if (error) *error = path.string() + " " + problem + "; choose a file";
        return nullptr;
    }
    std::string firstLine;
    bool endsWithNewline = true;
    if (std::ifstream existing(path, std::ios::binary); existing) {
        std::getline(existing, firstLine);
        // Drops a trailing CR so that a header ending in CRLF still compares equal to header().
        if (!firstLine.empty() && firstLine.back() == '\r') firstLine.pop_back();
        existing.clear();
        existing.seekg(0, std::ios::end);
        // The last byte is checked only when the file has content; a missing or zero-length file
        // keeps endsWithNewline true and so counts as empty.
        if (existing.tellg() > 0) {
            existing.seekg(-1, std::ios::end);
            endsWithNewline = existing.get() == '\n';
        }
    }
    const bool empty = firstLine.empty() && endsWithNewline;
    if (!empty && firstLine != header()) {
        if (error)
            *error = path.string() +
                     ": holds other columns (its first line is not this program's header); choose another file";
        return nullptr;
    }
    std::FILE* file = std::fopen(path.string().c_str(), "ab");
    if (!file) {
        if (error) *error = problemWith(path, "cannot append to it");
        return nullptr;
    }
    std::unique_ptr<CsvLog> log(new CsvLog(file, path));
    // A row cut short by a crash stays on a line of its own.
    const std::string start = empty ? header() + "\n" : endsWithNewline ? "" : "\n";
    if (!start.empty() && !log->writeDurably(start, error)) return nullptr;
    return log;
}

CsvLog::~CsvLog()
{
    std::fclose(file_);
}

bool CsvLog::append(const std::string& time, const TickReport& report, NumberLocale locale, std::string* error)
{
    std::string row = csvField(time);
    // A missing reading is an empty field, and a cycle in which the supply
    // answered nothing a row of them: a gap in the log, never a zero.
    const bool answered = report.readingsAnswered > 0;
    for (std::size_t i = 0; i < kTelemetryFields.size(); ++i) {
        row += ",";
        if (answered && report.present.test(i))
            row += csvField(machineNumber(report.telemetry.*(kTelemetryFields[i].member), locale));
    }
    std::string raised;
    for (std::size_t i = 0; i < report.warnings.size(); ++i)
        raised += (i ? ";" : "") + warnings::describe(report.warnings[i]);
    return writeDurably(row + "," + csvField(raised) + "\n", error);
}

bool CsvLog::writeDurably(const std::string& text, std::string* error)
{
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0 ||
        !platform::syncFile(file_)) {
        if (error) *error = problemWith(path_, "cannot write to it");
        return false;
    }
    return true;
}

}  // namespace kvrns::cli
