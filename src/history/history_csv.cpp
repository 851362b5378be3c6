#include "history/history_csv.h"

#include <iomanip>
#include <sstream>

#include "protocol/telemetry.h"

namespace kvrns::history {

std::string plainNumber(double value)
{
    std::ostringstream out;
    out << std::setprecision(10) << value;
    return out.str();
}

namespace {

// A cell as spreadsheets read it: quoted where it holds a separator or a quote.
std::string csvCell(const std::string& text)
{
    if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

}  // namespace

std::vector<std::string> warningsBySpan(const std::vector<Span>& spans, const std::vector<StoredWarning>& raised)
{
    std::vector<std::string> texts(spans.size());
    std::size_t span = 0;
    for (const auto& warning : raised) {
        while (span + 1 < spans.size() && spans[span + 1].startMs <= warning.timeMs) ++span;
        if (spans.empty() || warning.timeMs < spans[span].startMs) continue;
        std::string& text = texts[span];
        if (!text.empty()) text += "; ";
        text += warnings::describe(warning.warning);
    }
    return texts;
}

void writeCsvHeader(std::ostream& out, bool perStep, bool withWarnings)
{
    out << (perStep ? "time,until,cycles,answered,energy_wh" : "time,answered");
    for (const auto& field : kTelemetryFields) {
        if (perStep)
            out << ',' << field.name << "_min," << field.name << "_mean," << field.name << "_max";
        else
            out << ',' << field.name;
    }
    if (withWarnings) out << ",warnings";
    out << '\n';
}

void writeCsvRow(std::ostream& out, const Span& span, bool perStep, const TimeText& timeText,
                 const std::optional<std::string>& warnings)
{
    const auto cell = [](const std::optional<double>& v) { return v ? plainNumber(*v) : std::string(); };
    out << timeText(span.startMs);
    if (perStep)
        out << ',' << timeText(span.endMs) << ',' << span.cycles << ',' << span.answered << ','
            << plainNumber(span.energyJoules / 3600.0);
    else
        out << ',' << (span.answered ? 1 : 0);
    for (std::size_t i = 0; i < kReadingCount; ++i) {
        if (perStep)
            out << ',' << cell(span.min[i]) << ',' << cell(span.mean[i]) << ',' << cell(span.max[i]);
        else
            out << ',' << cell(span.mean[i]);
    }
    if (warnings) out << ',' << csvCell(*warnings);
    out << '\n';
}

}  // namespace kvrns::history
