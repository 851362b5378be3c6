/*
 * Names the 19 telemetry values with their units and decides which of them count as real readings
 * after a readout. Every lookup scans kTelemetryFields in order, so a value's position in that
 * table is also its bit in TelemetryPresence. presenceAfterReadout copies the answered bits, then
 * overrides the input estimates and the derived values according to whether the last derivation
 * had all eight rail readings.
 */
#include "protocol/telemetry.h"

namespace kvrns {

const std::array<TelemetryField, 19> kTelemetryFields{{
    {"inputVoltage", &Telemetry::inputVoltage, "V"}, {"inputCurrent", &Telemetry::inputCurrent, "A"},
    {"inputWatt", &Telemetry::inputWatt, "W"},       {"powerFactor", &Telemetry::powerFactor, ""},
    {"current3V3", &Telemetry::current3V3, "A"},     {"current5V", &Telemetry::current5V, "A"},
    {"current12V1", &Telemetry::current12V1, "A"},   {"current12V2", &Telemetry::current12V2, "A"},
    {"voltage3V3", &Telemetry::voltage3V3, "V"},     {"voltage5V", &Telemetry::voltage5V, "V"},
    {"voltage12V", &Telemetry::voltage12V, "V"},     {"voltage12V2", &Telemetry::voltage12V2, "V"},
    {"temperature", &Telemetry::temperature, "°C"},  {"temperature2", &Telemetry::temperature2, "°C"},
    {"ratedPower", &Telemetry::ratedPower, "W"},     {"outputPower", &Telemetry::outputPower, "W"},
    {"efficiency", &Telemetry::efficiency, "%"},     {"efficiencyGauge", &Telemetry::efficiencyGauge, "%"},
    {"loadPercent", &Telemetry::loadPercent, "%"},
}};

const TelemetryField* findTelemetryField(std::string_view name)
{
    for (const auto& field : kTelemetryFields)
        if (field.name == name) return &field;
    return nullptr;
}

const TelemetryField* findTelemetryField(std::string Telemetry::*member)
{
    for (const auto& field : kTelemetryFields)
        if (field.member == member) return &field;
    return nullptr;
}

// A member missing from the table gives 19, one past the last bit, and std::bitset's test and set
// throw std::out_of_range on that index.
std::size_t telemetryIndex(std::string Telemetry::*member)
{
    for (std::size_t i = 0; i < kTelemetryFields.size(); ++i)
        if (kTelemetryFields[i].member == member) return i;
    return kTelemetryFields.size();
}

TelemetryPresence presenceAfterReadout(const TelemetryPresence& answered, bool derivedThisCycle,
                                       bool& lastDerivationWhole)
{
    const auto has = [&](std::string Telemetry::*m) { return answered.test(telemetryIndex(m)); };
    TelemetryPresence present = answered;
    const auto set = [&](std::string Telemetry::*m, bool value) { present.set(telemetryIndex(m), value); };

    // Only a cycle that derived refreshes lastDerivationWhole. In other cycles inputWatt and
    // inputCurrent keep their answered bits, and the flag from the last derivation still decides
    // the derived values. For example, if all eight rails answer during a derivation, a later
    // cycle outside both bands still marks outputPower present.
    if (derivedThisCycle) {
        lastDerivationWhole = has(&Telemetry::current3V3) && has(&Telemetry::current5V) &&
                              has(&Telemetry::current12V1) && has(&Telemetry::current12V2) &&
                              has(&Telemetry::voltage3V3) && has(&Telemetry::voltage5V) &&
                              has(&Telemetry::voltage12V) && has(&Telemetry::voltage12V2);
        // Inside a band the input power and current are estimates from the
        // output power.
        set(&Telemetry::inputWatt, lastDerivationWhole);
        set(&Telemetry::inputCurrent, lastDerivationWhole);
    }
    // Outside both bands the derived values are those of the last derivation.
    for (auto m :
         {&Telemetry::outputPower, &Telemetry::efficiency, &Telemetry::efficiencyGauge, &Telemetry::powerFactor})
        set(m, lastDerivationWhole);
    set(&Telemetry::loadPercent, lastDerivationWhole && has(&Telemetry::ratedPower));
    return present;
}

}  // namespace kvrns
