#include "history/history_csv.h"

#include <charconv>

#include "protocol/telemetry.h"

namespace kvrns::history {

std::string plainNumber(double value)
{
    // As "%.10g" prints it, whatever the locale, without a stream a number:
    // a month of minutes is millions of them.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 10).ptr;
    return std::string(text, end);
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
    // A row is put together first and written at once: a month of minutes
    // is 43,200 rows.
    std::string row = timeText(span.startMs);
    const auto cell = [&row](const std::optional<double>& v) {
        row += ',';
        if (v) row += plainNumber(*v);
    };
    if (perStep) {
        row += ',' + timeText(span.endMs) + ',' + std::to_string(span.cycles) + ',' + std::to_string(span.answered);
        cell(span.energyJoules / 3600.0);
    } else {
        row += span.answered ? ",1" : ",0";
    }
    for (std::size_t i = 0; i < kReadingCount; ++i) {
        if (perStep) cell(span.min[i]);
        cell(span.mean[i]);
        if (perStep) cell(span.max[i]);
    }
    if (warnings) row += ',' + csvCell(*warnings);
    row += '\n';
    out.write(row.data(), std::streamsize(row.size()));
}

}  // namespace kvrns::history
