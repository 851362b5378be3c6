/*
 * Turns the polling loop's tick reports into Prometheus gauge families. update stores the latest
 * report's presence, readings and warnings under one mutex, and Collect reads them back under the
 * same lock. Collect builds each reading's sample by walking the kReadings table in order: rows
 * with the same family name that sit next to each other become one family, and readings never
 * answered or not parsable are left out. The warning family always closes the list, and text
 * serializes exactly what Collect returns.
 */
#include "app/cli/metrics.h"

#include <prometheus/text_serializer.h>

#include <algorithm>
#include <sstream>

namespace kvrns::cli {
namespace {

using prometheus::ClientMetric;
using prometheus::MetricFamily;

// One table row maps a Telemetry text field to a gauge sample, with an optional single label.
struct Reading {
    const char* family;
    const char* help;
    // The field holds text, which is parsed with the configured locale only when Collect runs.
    std::string Telemetry::*member;
    const char* labelName;  // null: no label
    const char* labelValue;
    // For example, efficiency text "87.5" parses to 87.5, and dividing by 100 gives 0.875.
    double divisor;  // percentages become ratios
};

// Families appear in this order; a family's members follow one another.
const Reading kReadings[] = {
    {"kvrns_input_voltage_volts", "AC input voltage.", &Telemetry::inputVoltage, nullptr, nullptr, 1},
    {"kvrns_input_current_amperes", "AC input current (estimated in the bands the supply does not measure).",
     &Telemetry::inputCurrent, nullptr, nullptr, 1},
    {"kvrns_input_power_watts", "AC input power (estimated in the bands the supply does not measure).",
     &Telemetry::inputWatt, nullptr, nullptr, 1},
    {"kvrns_power_factor_ratio", "Power factor.", &Telemetry::powerFactor, nullptr, nullptr, 1},
    {"kvrns_rail_current_amperes", "Output current per rail.", &Telemetry::current3V3, "rail", "+3.3V", 1},
    {"kvrns_rail_current_amperes", "", &Telemetry::current5V, "rail", "+5V", 1},
    {"kvrns_rail_current_amperes", "", &Telemetry::current12V1, "rail", "+12V1", 1},
    {"kvrns_rail_current_amperes", "", &Telemetry::current12V2, "rail", "+12V2", 1},
    {"kvrns_rail_voltage_volts", "Output voltage per rail.", &Telemetry::voltage3V3, "rail", "+3.3V", 1},
    {"kvrns_rail_voltage_volts", "", &Telemetry::voltage5V, "rail", "+5V", 1},
    {"kvrns_rail_voltage_volts", "", &Telemetry::voltage12V, "rail", "+12V1", 1},
    {"kvrns_rail_voltage_volts", "", &Telemetry::voltage12V2, "rail", "+12V2", 1},
    {"kvrns_temperature_celsius", "Temperature per sensor.", &Telemetry::temperature, "sensor", "1", 1},
    {"kvrns_temperature_celsius", "", &Telemetry::temperature2, "sensor", "2", 1},
    {"kvrns_rated_power_watts", "Rated output power of the supply.", &Telemetry::ratedPower, nullptr, nullptr, 1},
    {"kvrns_output_power_watts", "Total DC output power.", &Telemetry::outputPower, nullptr, nullptr, 1},
    {"kvrns_efficiency_ratio", "Efficiency, output power against input power.", &Telemetry::efficiency, nullptr,
     nullptr, 100},
    {"kvrns_load_ratio", "Output power against rated power.", &Telemetry::loadPercent, nullptr, nullptr, 100},
};

// Builds one gauge sample; without labels the sample is unlabelled.
ClientMetric gauge(double value, std::vector<ClientMetric::Label> labels = {})
{
    ClientMetric metric;
    metric.label = std::move(labels);
    metric.gauge.value = value;
    return metric;
}

// Reuses the last family only when its name matches, so the rows of one family must be adjacent in
// kReadings. Its help comes from the first row, which is why the later rows leave it empty.
MetricFamily& familyFor(std::vector<MetricFamily>& families, const char* name, const char* help)
{
    if (families.empty() || families.back().name != name)
        families.push_back({name, help, prometheus::MetricType::Gauge, {}});
    return families.back();
}

// Emits a sample for each possible warning, 1 or 0, so a cleared warning reads 0 instead of
// disappearing. That is four over-current rails, three over-voltage rails and one over-temperature
// sample: eight in all.
MetricFamily warningFamily(const std::vector<warnings::Warning>& raised)
{
    MetricFamily family{"kvrns_warning_active",
                        "1 while the last cycle raised this warning, else 0.",
                        prometheus::MetricType::Gauge,
                        {}};
    auto add = [&](warnings::WarningKind kind, const char* kindName, int rail, std::string_view railName) {
        // A warning matches only on both kind and rail; over-temperature is looked up with rail 0.
        const bool active = std::find(raised.begin(), raised.end(), warnings::Warning{kind, rail}) != raised.end();
        std::vector<ClientMetric::Label> labels = {{"kind", kindName}};
        // An empty rail name leaves the sample with just the kind label.
        if (!railName.empty()) labels.push_back({"rail", std::string(railName)});
        family.metric.push_back(gauge(active ? 1 : 0, std::move(labels)));
    };
    for (int rail = 1; rail <= 4; ++rail)
        add(warnings::WarningKind::OverCurrent, "over-current", rail, warnings::ocpRailName(rail));
    for (int rail = 1; rail <= 3; ++rail)
        add(warnings::WarningKind::OverVoltage, "over-voltage", rail, warnings::ovpRailName(rail));
    add(warnings::WarningKind::OverTemperature, "over-temperature", 0, {});
    return family;
}

}  // namespace

// Presence is taken from every report, but a failed tick changes nothing else. Readings and their
// timestamp are replaced only when at least one reading answered, so a cycle with no answers keeps
// the previous values.
void SupplyMetrics::update(const TickReport& report)
{
    std::lock_guard lock(mutex_);
    present_ = report.devicePresent;
    if (report.kind == TickKind::Failed) return;
    if (report.readingsAnswered > 0) {
        haveReading_ = true;
        telemetry_ = report.telemetry;
        presentReadings_ = report.present;
        lastReadingAtMs_ = report.finishedAtMs;
    }
    // Readings of a supply that has gone would be stale: they go with it.
    if (!report.devicePresent) haveReading_ = false;
    // Warnings are replaced on every tick that did not fail, even one with no readings.
    warnings_ = report.warnings;
}

std::vector<MetricFamily> SupplyMetrics::Collect() const
{
    std::lock_guard lock(mutex_);
    std::vector<MetricFamily> families;
    families.push_back({"kvrns_device_present",
                        "1 while the supply is connected and answering, else 0.",
                        prometheus::MetricType::Gauge,
                        {gauge(present_ ? 1 : 0)}});
    // This is omitted until some cycle has read the supply, and then stays even after the device
    // goes, since update never resets it. For example, 12345 ms becomes 12.345 seconds.
    if (lastReadingAtMs_ > 0)
        families.push_back({"kvrns_last_cycle_timestamp_seconds",
                            "When the last cycle in which the supply answered finished, seconds since the epoch.",
                            prometheus::MetricType::Gauge,
                            {gauge(static_cast<double>(lastReadingAtMs_) / 1000.0)}});
    if (haveReading_) {
        for (const Reading& r : kReadings) {
            // The family is fetched before the sample checks below, so it can end up with no
            // samples.
            MetricFamily& family = familyFor(families, r.family, r.help);
            if (!presentReadings_.test(telemetryIndex(r.member))) continue;  // never answered: no sample
            const auto value = parseNumber(telemetry_.*(r.member), locale_);
            // Text that does not parse as a number in the configured locale yields no sample.
            if (!value) continue;
            std::vector<ClientMetric::Label> labels;
            if (r.labelName) labels.push_back({r.labelName, r.labelValue});
            family.metric.push_back(gauge(*value / r.divisor, std::move(labels)));
        }
        // Removes the families whose readings were all absent or unparsable, so none is written
        // without samples.
        std::erase_if(families, [](const MetricFamily& f) { return f.metric.empty(); });
    }
    // The warning family is added whether or not any readings exist.
    families.push_back(warningFamily(warnings_));
    return families;
}

// Renders the same families Collect returns in Prometheus's text exposition format.
std::string SupplyMetrics::text() const
{
    std::ostringstream out;
    prometheus::TextSerializer().Serialize(out, Collect());
    return out.str();
}

}  // namespace kvrns::cli
