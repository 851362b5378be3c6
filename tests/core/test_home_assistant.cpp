// What KVRNS tells Home Assistant: the discovery messages for one supply,
// the state of a cycle (absent readings left out, warnings ON and OFF), and
// when a state is worth sending again.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "mqtt/home_assistant.h"
#include "mqtt/mqtt_config.h"
#include "protocol/telemetry.h"
#include "support/temp_dir.h"

namespace kvrns::mqtt {
namespace {

using nlohmann::json;

// Each case pairs a raw name with the topic id it must become: letters are lowered, any other
// character becomes an underscore, a run of such characters gives one underscore ("Büro-PC" gives
// "b_ro_pc"), underscores at either end are dropped ("__x__" gives "x"), and a name with nothing
// left falls back to "supply".
TEST(HomeAssistant, TopicIdsAreSafeAndStable)
{
    const struct {
        const char* text;
        const char* id;
    } cases[] = {{"studio_TALVORN QUORLANE", "studio_talvorn_quorlane"},
                 {"Büro-PC", "b_ro_pc"},
                 {"a/b+c#d", "a_b_c_d"},
                 {"__x__", "x"},
                 {"", "supply"},
                 {"+#/", "supply"}};
    // Streaming the input text names the failing case in the report.
    for (const auto& c : cases) EXPECT_EQ(topicId(c.text), c.id) << c.text;
}

TEST(HomeAssistant, DiscoveryDescribesOneDeviceWithItsSensors)
{
    // The node id "kvrns_studio_talvorn_quorlane" expected below is the topic prefix joined to the
    // topic id of the host and model names.
    const Supply supply = supplyOn("studio", "TALVORN QUORLANE", "1.2.3");
    // The first string is the prefix for state and availability topics, the second the discovery
    // prefix under which the config topics are published.
    const Topics topics{"kvrns", "ha"};
    const auto messages = discoveryMessages(supply, topics);
    std::set<std::string> uniqueIds;
    std::map<std::string, json> byKey;
    for (const Message& message : messages) {
        // Retained configs reach any subscriber that connects later, so Home Assistant finds the
        // sensors again after its own restart.
        EXPECT_TRUE(message.retain) << message.topic;
        EXPECT_TRUE(message.topic.starts_with("ha/sensor/kvrns_studio_talvorn_quorlane/") ||
                    message.topic.starts_with("ha/binary_sensor/kvrns_studio_talvorn_quorlane/"))
            << message.topic;
        EXPECT_TRUE(message.topic.ends_with("/config")) << message.topic;
        const json config = json::parse(message.payload);
        // insert().second is false on a repeat, so two entities sharing a unique_id fail here.
        EXPECT_TRUE(uniqueIds.insert(config.at("unique_id").get<std::string>()).second) << message.topic;
        EXPECT_EQ(config.at("state_topic"), "kvrns/studio_talvorn_quorlane/state");
        EXPECT_EQ(config.at("availability_topic"), "kvrns/studio_talvorn_quorlane/availability");
        EXPECT_EQ(config.at("device").at("identifiers"), json::array({"kvrns_studio_talvorn_quorlane"}));
        EXPECT_EQ(config.at("device").at("sw_version"), "1.2.3");
        // The key is the segment before "/config":
        // "ha/sensor/kvrns_studio_talvorn_quorlane/inputVoltage/config" loses "/config", and the
        // text after the last slash, "inputVoltage", is the key.
        const std::string path = message.topic.substr(0, message.topic.size() - std::string("/config").size());
        const std::string key = path.substr(path.rfind('/') + 1);
        // The template must read the same key that the state payload uses, or the entity would
        // stay unknown.
        EXPECT_EQ(config.at("value_template"), "{{ value_json." + key + " }}");
        byKey[key] = config;
    }
    // A null field means the config must leave that key out entirely rather than send it empty.
    const struct {
        const char* key;
        const char* deviceClass;
        const char* unit;
        const char* stateClass;
    } expected[] = {
        {"inputVoltage", "voltage", "V", "measurement"},      {"inputCurrent", "current", "A", "measurement"},
        {"inputWatt", "power", "W", "measurement"},           {"powerFactor", "power_factor", nullptr, "measurement"},
        {"current12V1", "current", "A", "measurement"},       {"voltage5V", "voltage", "V", "measurement"},
        {"temperature2", "temperature", "°C", "measurement"}, {"outputPower", "power", "W", "measurement"},
        {"efficiency", nullptr, "%", "measurement"},          {"energy", "energy", "kWh", "total_increasing"},
        {"overCurrent12V2", "problem", nullptr, nullptr},     {"overVoltage3V3", "problem", nullptr, nullptr},
        {"overTemperature", "problem", nullptr, nullptr},
    };
    for (const auto& e : expected) {
        // ASSERT stops here, because byKey[e.key] on the next line would otherwise insert an empty
        // entry for a missing key.
        ASSERT_TRUE(byKey.count(e.key)) << e.key;
        const json& config = byKey[e.key];
        if (e.deviceClass)
            EXPECT_EQ(config.at("device_class"), e.deviceClass) << e.key;
        else
            EXPECT_FALSE(config.contains("device_class")) << e.key;
        if (e.unit)
            EXPECT_EQ(config.at("unit_of_measurement"), e.unit) << e.key;
        else
            EXPECT_FALSE(config.contains("unit_of_measurement")) << e.key;
        if (e.stateClass)
            EXPECT_EQ(config.at("state_class"), e.stateClass) << e.key;
        else
            EXPECT_FALSE(config.contains("state_class")) << e.key;
    }
    EXPECT_EQ(byKey["overTemperature"].at("name"), "Over-temperature");
    // 17 + 1 + 8 = 26 distinct keys; the map size also proves that no two messages produced the
    // same key.
    EXPECT_EQ(byKey.size(), 17u + 1u + 8u);  // the readings, the energy, the warnings
}

TEST(HomeAssistant, StateLeavesOutWhatWasNoReading)
{
    // Only the present bits decide what is sent, not whether a telemetry field holds text.
    TickReport report;
    report.kind = TickKind::Cycle;
    report.telemetry.outputPower = "243";
    report.telemetry.temperature = "41.5";
    report.telemetry.inputVoltage = "0";  // shown as 0, never read
    // The present set is indexed by field, through telemetryIndex on a member pointer.
    report.present.set(telemetryIndex(&Telemetry::outputPower));
    report.present.set(telemetryIndex(&Telemetry::temperature));
    report.warnings = {{warnings::WarningKind::OverCurrent, 3}};
    // The second argument is the energy total; NumberLocale{} is the default locale.
    const json state = json::parse(statePayload(report, 1.25, NumberLocale{}));
    // Readings stored as text come out as JSON numbers, so "243" is compared with 243, not "243".
    EXPECT_EQ(state.at("outputPower"), 243);
    EXPECT_EQ(state.at("temperature"), 41.5);
    EXPECT_FALSE(state.contains("inputVoltage"));
    EXPECT_EQ(state.at("energy"), 1.25);
    // Each warning flag is always written, ON for the one raised in report.warnings and OFF for
    // the rest.
    EXPECT_EQ(state.at("overCurrent12V1"), "ON");
    EXPECT_EQ(state.at("overCurrent3V3"), "OFF");
    EXPECT_EQ(state.at("overTemperature"), "OFF");
    // No energy total means no "energy" key, not a zero.
    EXPECT_FALSE(json::parse(statePayload(report, std::nullopt, NumberLocale{})).contains("energy"));
}

TEST(HomeAssistant, TheSupplyIsAvailableWhileItsCyclesReadSomething)
{
    // An empty optional means the report settles nothing about availability, so no availability
    // message follows from it.
    const struct {
        TickKind kind;
        bool devicePresent;
        int readingsAnswered;
        std::optional<bool> available;
    } cases[] = {
        {TickKind::Cycle, true, 19, true},
        {TickKind::Cycle, true, 1, true},                // cut short, but it answered
        {TickKind::Cycle, true, 0, false},               // present, but mute
        {TickKind::Cycle, false, 4, false},              // lost during the cycle
        {TickKind::Failed, true, 3, false},              // a reading that was no number
        {TickKind::Rediscovery, false, 0, false},        // unplugged
        {TickKind::Rediscovery, true, 0, std::nullopt},  // found again: online with its first reading
    };
    for (const auto& c : cases) {
        TickReport report;
        report.kind = c.kind;
        report.devicePresent = c.devicePresent;
        report.readingsAnswered = c.readingsAnswered;
        // The cases show a cycle counts as available only when the device is present and at least
        // one reading answered; a failed cycle or an unplugged device is unavailable.
        EXPECT_EQ(supplyAvailable(report), c.available)
            << int(c.kind) << ' ' << c.devicePresent << ' ' << c.readingsAnswered;
    }
}

TEST(HomeAssistant, UnchangedStatesAtMostOnceAMinute)
{
    // The throttle remembers the last payload it let through and when.
    StateThrottle throttle;
    const struct {
        const char* payload;
        std::int64_t atMs;
        bool due;
    } steps[] = {
        {"a", 0, true},      {"a", 1000, false}, {"b", 2000, true},    // changed: at once
        {"b", 61000, false}, {"b", 62000, true}, {"b", 63000, false},  // a minute after the last sent
        {"a", 63500, true},
    };
    // A changed payload is due at once regardless of time, as "a" at 63500 shows.
    for (const auto& step : steps) EXPECT_EQ(throttle.due(step.payload, step.atMs), step.due) << step.atMs;
    // After forget nothing is remembered, so "a" is due again only 500 ms after it was last sent.
    throttle.forget();
    EXPECT_TRUE(throttle.due("a", 64000));
}

TEST(MqttConfig, BrokerAddresses)
{
    // The port defaults to 1883 without TLS and 8883 with it; an explicit port wins over either.
    const struct {
        const char* text;
        bool tls;
        const char* host;  // nullptr: refused
        int port;
        const char* why;
    } cases[] = {
        {"broker.lan", false, "broker.lan", 1883, ""},
        {"broker.lan", true, "broker.lan", 8883, ""},
        {"10.0.0.2:1884", false, "10.0.0.2", 1884, ""},
        {"[::1]:1883", false, "::1", 1883, ""},
        {"[fe80::1]", true, "fe80::1", 8883, ""},
        {"::1", false, nullptr, 0, "brackets"},
        {"host:0", false, nullptr, 0, "1 to 65535"},
        {"host:70000", false, nullptr, 0, "1 to 65535"},
        {"host:", false, nullptr, 0, "1 to 65535"},
        {":1883", false, nullptr, 0, "no host"},
        {"[::1", false, nullptr, 0, "']'"},
        {"user@host", false, nullptr, 0, "no such host name"},
    };
    for (const auto& c : cases) {
        std::string problem;
        const auto broker = parseBroker(c.text, c.tls, &problem);
        if (!c.host) {
            EXPECT_FALSE(broker) << c.text;
            EXPECT_NE(problem.find(c.why), std::string::npos) << c.text << ": " << problem;
            // Each refusal quotes the text it was given, so a user sees which value was wrong.
            EXPECT_NE(problem.find(c.text), std::string::npos) << problem;
            continue;
        }
        ASSERT_TRUE(broker) << c.text << ": " << problem;
        EXPECT_EQ(broker->host, c.host);
        EXPECT_EQ(broker->port, c.port);
        EXPECT_EQ(broker->tls, c.tls);
    }
}

TEST(MqttConfig, TheFileAndWhatIsWrongWithIt)
{
    test::TempDir dir;
    // The lambda overwrites the file on each call and returns its path; binary mode keeps the
    // newlines exactly as written.
    const auto write = [&](const char* name, const std::string& text) {
        const auto path = dir.path() / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    };
    // Only the first line of the password file is used, so the password read back below is
    // "s3cret".
    write("password", "s3cret\nsecond line\n");
    const auto good =
        write("good.toml", "broker = \"ha.lan\"\ntls = true\nuser = \"kvrns\"\npassword_file = \"" +
                               (dir.path() / "password").generic_string() + "\"\ntopic_prefix = \"home/psu\"\n");
    const ConfigRead read = readConfigFile(good);
    ASSERT_TRUE(read.config) << read.error;
    EXPECT_EQ(read.config->broker.host, "ha.lan");
    // tls = true with no port in the broker text gives 8883.
    EXPECT_EQ(read.config->broker.port, 8883);
    EXPECT_EQ(read.config->broker.password, std::optional<std::string>("s3cret"));
    EXPECT_EQ(read.config->topics.prefix, "home/psu");
    // Without a discovery prefix key in the file, the default "homeassistant" is used.
    EXPECT_EQ(read.config->topics.discoveryPrefix, "homeassistant");

    const ConfigRead none = readConfigFile(dir.path() / "absent.toml");
    EXPECT_FALSE(none.config);
    EXPECT_TRUE(none.error.empty());  // no file, no MQTT: not an error

    const struct {
        const char* text;
        const char* says;
    } bad[] = {
        {"tls = true\n", "no broker"},
        {"broker = \"a\"\nport = 1\n", "unknown key 'port'"},
        {"broker = 1883\n", "broker is text"},
        {"broker = \"a\"\ntls = \"yes\"\n", "tls is true or false"},
        {"broker = \"a\"\npassword_file = \"/x\"\n", "goes with user"},
        {"broker = \"a\"\nuser = \"u\"\npassword_file = \"/no/such/file\"\n", "/no/such/file"},
        {"broker = \"a\"\ntopic_prefix = \"kvrns/#\"\n", "no topic prefix"},
        {"broker = \"a\n", "line 1"},
    };
    for (const auto& b : bad) {
        // All bad cases reuse the name bad.toml, and every error must name the file.
        const ConfigRead wrong = readConfigFile(write("bad.toml", b.text));
        EXPECT_FALSE(wrong.config) << b.text;
        EXPECT_NE(wrong.error.find(b.says), std::string::npos) << b.text << ": " << wrong.error;
        EXPECT_NE(wrong.error.find("bad.toml"), std::string::npos) << wrong.error;
    }
}

}  // namespace
}  // namespace kvrns::mqtt
