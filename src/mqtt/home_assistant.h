// What KVRNS tells an MQTT broker, worked out apart from any connection:
// Home Assistant's discovery messages for one supply (a device with a sensor
// per reading, the energy since the reset, a problem sensor per warning),
// the supply's state as one JSON object per cycle, and when a cycle's state
// is worth sending. Topics:
//   PREFIX/ID/availability   "online" or "offline", retained; the last will
//   PREFIX/ID/state          the readings and warnings, retained
//   DISCOVERY/sensor/ID/KEY/config, DISCOVERY/binary_sensor/ID/KEY/config
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "protocol/engine.h"

namespace kvrns::mqtt {

struct Message {
    std::string topic;
    std::string payload;
    bool retain = true;
};

struct Topics {
    std::string prefix = "kvrns";
    std::string discoveryPrefix = "homeassistant";
};

// One supply as Home Assistant lists it. The supply reports no serial
// number, so the id is made from the computer's name and the product
// string it reports: one device per supply and machine, stable across
// restarts.
struct Supply {
    std::string id;       // [a-z0-9_] only: it is part of every topic
    std::string name;     // "TALVORN QUORLANE on studio"
    std::string product;  // as the supply reports it
    std::string host;
    std::string softwareVersion;
};

// A topic-safe id: letters and digits in lower case, anything else as one
// underscore, never empty.
std::string topicId(const std::string& text);
Supply supplyOn(const std::string& host, const std::string& product, const std::string& version);

std::string availabilityTopic(const Supply& supply, const Topics& topics);
std::string stateTopic(const Supply& supply, const Topics& topics);
// Home Assistant announces itself here ("online") when it starts: the
// discovery messages are sent again then.
inline constexpr const char* kHomeAssistantStatusTopic = "homeassistant/status";

// Every discovery message, retained.
std::vector<Message> discoveryMessages(const Supply& supply, const Topics& topics);

// A cycle's state: the real readings as numbers (a value that was no
// reading is left out, so Home Assistant shows it unknown rather than 0),
// the energy since the reset in kWh when known, each warning "ON" or "OFF".
std::string statePayload(const TickReport& report, std::optional<double> energyKWh, NumberLocale locale);

// What a tick says of the supply's availability: true once a cycle reads
// something, false when the supply is gone or its cycle failed or answered
// nothing, nothing when it says neither (a supply just found again is
// "online" with its first reading, so one that enumerates but never
// answers does not flap between the two).
std::optional<bool> supplyAvailable(const TickReport& report);

// Sends a state when it differs from the last one sent, or when a minute
// has passed since: readings at most once per cycle, unchanged ones once a
// minute.
class StateThrottle {
public:
    explicit StateThrottle(std::int64_t unchangedEveryMs = 60000) : every_(unchangedEveryMs) {}
    bool due(const std::string& payload, std::int64_t nowMs);
    // After a reconnection everything is sent again at once.
    void forget() { last_.reset(); }

private:
    std::int64_t every_;
    std::optional<std::string> last_;
    std::int64_t lastSentMs_ = 0;
};

}  // namespace kvrns::mqtt
