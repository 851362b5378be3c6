/*
 * Turns one supply's readings and warnings into what Home Assistant reads over MQTT: retained
 * discovery configs, a JSON state object per cycle, and the decision of when to send it again.
 * `kSensors` and `problems()` drive both `discoveryMessages` and `statePayload`, so the key each
 * config's `value_template` names is the same key the state object carries. `topicId` and
 * `supplyOn` derive the supply id that appears in every topic, `unique_id` and device identifier.
 * `StateThrottle` keeps the last payload it passed and when it passed it.
 */
#include "mqtt/home_assistant.h"

#include <cctype>
#include <nlohmann/json.hpp>

#include "common/numtext.h"
#include "protocol/telemetry.h"
#include "warnings/evaluation.h"

namespace kvrns::mqtt {
namespace {

using nlohmann::json;

// The readings Home Assistant gets, with the device class their unit
// calls for; the rated power and the gauges' own figures stay out.
struct Sensor {
    // Looked up with `findTelemetryField`, and also used as the key in the state JSON and in
    // `value_template`, so renaming it changes what Home Assistant reads.
    std::string_view reading;
    const char* name;
    const char* deviceClass;  // nullptr: none fits (efficiency, load)
};
// Each `reading` must be a name `findTelemetryField` knows, since `statePayload` uses the field it
// returns without checking it.
constexpr Sensor kSensors[] = {
    {"inputVoltage", "AC input voltage", "voltage"},
    {"inputCurrent", "AC input current", "current"},
    {"inputWatt", "AC input power", "power"},
    {"powerFactor", "AC input power factor", "power_factor"},
    {"current3V3", "+3.3V current", "current"},
    {"current5V", "+5V current", "current"},
    {"current12V1", "+12V1 current", "current"},
    {"current12V2", "+12V2 current", "current"},
    {"voltage3V3", "+3.3V voltage", "voltage"},
    {"voltage5V", "+5V voltage", "voltage"},
    {"voltage12V", "+12V voltage", "voltage"},
    {"voltage12V2", "+12V2 voltage", "voltage"},
    {"temperature", "Temperature 1", "temperature"},
    {"temperature2", "Temperature 2", "temperature"},
    {"outputPower", "Output power", "power"},
    {"efficiency", "Efficiency", nullptr},
    {"loadPercent", "Load", nullptr},
};

// The key names both the binary sensor's config topic and its "ON"/"OFF" entry in the state
// object.
struct Problem {
    warnings::Warning warning;
    std::string key;
};

// Eight entries, built anew on each call: over-current on rails 1 to 4, over-voltage on rails 1 to
// 3, and over-temperature with rail 0. Rail 3's over-current, for example, gets the key
// "overCurrent12V1". `statePayload` matches reported warnings against these with ==, so the rail
// numbers must be the ones the warnings carry.
std::vector<Problem> problems()
{
    // Keys as the readings name the rails (current3V3, voltage12V).
    constexpr const char* currentRails[] = {"3V3", "5V", "12V1", "12V2"};
    constexpr const char* voltageRails[] = {"3V3", "5V", "12V"};
    std::vector<Problem> all;
    for (int rail = 1; rail <= 4; ++rail)
        all.push_back(
            {{warnings::WarningKind::OverCurrent, rail}, std::string("overCurrent") + currentRails[rail - 1]});
    for (int rail = 1; rail <= 3; ++rail)
        all.push_back(
            {{warnings::WarningKind::OverVoltage, rail}, std::string("overVoltage") + voltageRails[rail - 1]});
    all.push_back({{warnings::WarningKind::OverTemperature, 0}, "overTemperature"});
    return all;
}

json deviceOf(const Supply& supply)
{
    // Every config carries the same identifiers, so Home Assistant groups all the entities under
    // one device.
    return {{"identifiers", json::array({"kvrns_" + supply.id})},
            {"name", supply.name},
            {"manufacturer", "TALVORN"},
            {"model", supply.product.empty() ? "QUORLANE" : supply.product},
            {"sw_version", supply.softwareVersion}};
}

json common(const Supply& supply, const Topics& topics, const std::string& key, const std::string& name)
{
    // `unique_id` and `object_id` are the same string: id "studio_x" with key "energy" gives
    // "kvrns_studio_x_energy". All entities share one state topic and one availability topic.
    return {{"name", name},
            {"unique_id", "kvrns_" + supply.id + "_" + key},
            {"object_id", "kvrns_" + supply.id + "_" + key},
            {"state_topic", stateTopic(supply, topics)},
            {"availability_topic", availabilityTopic(supply, topics)},
            {"device", deviceOf(supply)}};
}

}  // namespace

// A run of other characters becomes one underscore, leading ones are dropped because `id` is still
// empty, and trailing ones are trimmed. "Studio PC.local" gives "studio_pc_local"; "--" leaves
// nothing and so gives "supply". The `u < 128` test keeps bytes above ASCII out even where the
// locale's `isalnum` accepts them.
std::string topicId(const std::string& text)
{
    std::string id;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) && u < 128)
            id += static_cast<char>(std::tolower(u));
        else if (!id.empty() && id.back() != '_')
            id += '_';
    }
    while (!id.empty() && id.back() == '_') id.pop_back();
    return id.empty() ? "supply" : id;
}

Supply supplyOn(const std::string& host, const std::string& product, const std::string& version)
{
    Supply supply;
    supply.host = host;
    supply.product = product;
    supply.softwareVersion = version;
    supply.id = topicId(host + "_" + (product.empty() ? "quorlane" : product));
    supply.name = (product.empty() ? std::string("TALVORN QUORLANE") : product) + " on " + host;
    return supply;
}

std::string availabilityTopic(const Supply& supply, const Topics& topics)
{
    return topics.prefix + "/" + supply.id + "/availability";
}

std::string stateTopic(const Supply& supply, const Topics& topics)
{
    return topics.prefix + "/" + supply.id + "/state";
}

std::vector<Message> discoveryMessages(const Supply& supply, const Topics& topics)
{
    std::vector<Message> messages;
    // With discovery prefix "homeassistant", id "studio" and key "energy", this gives
    // "homeassistant/sensor/kvrns_studio/energy/config".
    const auto configTopic = [&](const char* component, const std::string& key) {
        return topics.discoveryPrefix + "/" + component + "/kvrns_" + supply.id + "/" + key + "/config";
    };
    for (const Sensor& sensor : kSensors) {
        const std::string key(sensor.reading);
        json config = common(supply, topics, key, sensor.name);
        const TelemetryField* field = findTelemetryField(sensor.reading);
        if (sensor.deviceClass) config["device_class"] = sensor.deviceClass;
        // When the reading has no field or an empty unit, the config has no `unit_of_measurement`.
        if (field && !field->unit.empty()) config["unit_of_measurement"] = std::string(field->unit);
        config["state_class"] = "measurement";
        config["value_template"] = "{{ value_json." + key + " }}";
        messages.push_back({configTopic("sensor", key), config.dump()});
    }
    // `statePayload` writes "energy" only when the energy is known, so until then the template
    // finds no value.
    json energy = common(supply, topics, "energy", "Energy since the reset");
    energy["device_class"] = "energy";
    energy["unit_of_measurement"] = "kWh";
    energy["state_class"] = "total_increasing";
    energy["value_template"] = "{{ value_json.energy }}";
    messages.push_back({configTopic("sensor", "energy"), energy.dump()});
    for (const Problem& problem : problems()) {
        std::string name = warnings::describe(problem.warning);
        name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        json config = common(supply, topics, problem.key, name);
        config["device_class"] = "problem";
        config["value_template"] = "{{ value_json." + problem.key + " }}";
        config["payload_on"] = "ON";
        config["payload_off"] = "OFF";
        messages.push_back({configTopic("binary_sensor", problem.key), config.dump()});
    }
    return messages;
}

// The absent and failed checks come first, so they win over everything else. A cycle that answered
// no reading counts as unavailable. Any other tick kind gives no answer.
std::optional<bool> supplyAvailable(const TickReport& report)
{
    if (!report.devicePresent || report.kind == TickKind::Failed) return false;
    if (report.kind == TickKind::Cycle) return report.readingsAnswered > 0;
    return std::nullopt;
}

std::string statePayload(const TickReport& report, std::optional<double> energyKWh, NumberLocale locale)
{
    json state = json::object();
    for (const Sensor& sensor : kSensors) {
        const TelemetryField* field = findTelemetryField(sensor.reading);
        const std::size_t index = telemetryIndex(field->member);
        // A reading not read this cycle is left out entirely, and so is text `parseNumber` cannot
        // read in `locale`.
        if (!report.present.test(index)) continue;
        if (const auto value = parseNumber(report.telemetry.*(field->member), locale))
            state[std::string(sensor.reading)] = *value;
    }
    if (energyKWh) state["energy"] = *energyKWh;
    for (const Problem& problem : problems()) {
        bool raised = false;
        // Raised when any warning in the report equals this problem's warning.
        for (const auto& warning : report.warnings) raised = raised || warning == problem.warning;
        // Every problem key is written on each cycle, so a cleared warning turns its sensor "OFF".
        state[problem.key] = raised ? "ON" : "OFF";
    }
    return state.dump();
}

// The first call always passes, because `last_` is empty then. With `every_` at 60000, a payload
// sent at 0 and repeated unchanged is refused at 30000 and passes again at 60000. A changed
// payload passes at once. `lastSentMs_` moves only when a payload passes.
bool StateThrottle::due(const std::string& payload, std::int64_t nowMs)
{
    if (last_ && *last_ == payload && nowMs - lastSentMs_ < every_) return false;
    last_ = payload;
    lastSentMs_ = nowMs;
    return true;
}

}  // namespace kvrns::mqtt
