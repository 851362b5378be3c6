// Where KVRNS finds its MQTT broker. The dashboard reads it from
// $XDG_CONFIG_HOME/kvrns/mqtt.toml (on Windows %APPDATA%\kvrns\mqtt.toml);
// kvrns-cli mqtt takes the same from its options. The file:
//   broker = "homeassistant.lan:1883"     # HOST[:PORT], the only key needed
//   tls = false                           # port 8883 unless given
//   user = "kvrns"
//   password_file = "/home/me/.config/kvrns/mqtt.password"   # its first line
//   topic_prefix = "kvrns"
//   discovery_prefix = "homeassistant"
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "mqtt/home_assistant.h"
#include "mqtt/publisher.h"

namespace kvrns::mqtt {

struct Config {
    BrokerSetup broker;
    Topics topics;
};

// HOST[:PORT], an IPv6 address in brackets; the port 1883, or 8883 with TLS,
// unless given. A name is looked up when connecting, as any MQTT client does.
std::optional<BrokerSetup> parseBroker(const std::string& text, bool tls, std::string* problem);

// The password: the file's first line, without its line end. Never on a
// command line, where every user of the machine could read it.
std::optional<std::string> readPasswordFile(const std::filesystem::path& file, std::string* problem);

// Topic levels of letters, digits, '_' and '-' separated by '/', no
// wildcards, nothing empty.
bool goodTopicPrefix(const std::string& prefix);

// The file's settings; nothing and no error when there is no such file.
struct ConfigRead {
    std::optional<Config> config;
    std::string error;  // what is wrong with the file, naming it and the key
};
ConfigRead readConfigFile(const std::filesystem::path& file);
std::optional<std::filesystem::path> defaultConfigFile(const std::function<const char*(const char*)>& getenv);

}  // namespace kvrns::mqtt
