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

void writeCsvHeader(std::ostream& out, bool perStep)
{
    out << (perStep ? "time,until,cycles,answered,energy_wh" : "time,answered");
    for (const auto& field : kTelemetryFields) {
        if (perStep)
            out << ',' << field.name << "_min," << field.name << "_mean," << field.name << "_max";
        else
            out << ',' << field.name;
    }
    out << '\n';
}

void writeCsvRow(std::ostream& out, const Span& span, bool perStep, const TimeText& timeText)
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
    out << '\n';
}

}  // namespace kvrns::history
