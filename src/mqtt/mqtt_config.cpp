/*
 * Reads the MQTT settings file into a `Config`. The text is read with a 64 KiB limit, parsed as
 * TOML, and checked against the known keys. The broker is then parsed with `parseBroker`, `tls` is
 * taken as a boolean, `password_file` is read only alongside `user`, and both topic prefixes must
 * pass `goodTopicPrefix`. Every failure becomes one message that starts with the file's name. A
 * file that does not exist yields neither a config nor an error.
 */
#include "mqtt/mqtt_config.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>

#include "common/file_read.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace kvrns::mqtt {

// The default port is set first and replaced only when one is given. "[::1]:1884" gives host "::1"
// and port 1884; "broker.lan" gives 1883, or 8883 with TLS; "a:b:c" is refused.
std::optional<BrokerSetup> parseBroker(const std::string& text, bool tls, std::string* problem)
{
    // `problem` must point at a string; it is written on every failure.
    const auto fail = [&](const std::string& why) -> std::optional<BrokerSetup> {
        *problem = "the broker is HOST[:PORT], such as 127.0.0.1 or broker.lan:1883, not '" + text + "': " + why;
        return std::nullopt;
    };
    BrokerSetup broker;
    broker.tls = tls;
    broker.port = tls ? 8883 : 1883;
    std::string host = text, port;
    bool portGiven = false;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos) return fail("an IPv6 address in brackets lacks its ']'");
        // "[]" leaves the host empty, which the empty-host check below refuses.
        host = text.substr(1, close - 1);
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':') return fail("after ']' comes ':PORT' or nothing");
            // "[::1]:" leaves `port` empty, which the port check refuses.
            port = text.substr(close + 2);
            portGiven = true;
        }
    } else if (const auto colon = text.find(':'); colon != std::string::npos) {
        if (text.find(':', colon + 1) != std::string::npos) return fail("an IPv6 address goes in brackets");
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        portGiven = true;
    }
    if (host.empty()) return fail("no host");
    for (const char c : host)
        if (std::isspace(static_cast<unsigned char>(c)) || c == '/' || c == '@') return fail("no such host name");
    broker.host = host;
    if (portGiven) {
        int value = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        // The whole text must parse as a number: "1883x" stops early and is refused, and so are
        // "+1883", "0" and "70000".
        if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535)
            return fail("the port is a number from 1 to 65535");
        broker.port = value;
    }
    return broker;
}

std::optional<std::string> readPasswordFile(const std::filesystem::path& file, std::string* problem)
{
    const auto read = firstLineOf(file);
    if (!read.text) {
        *problem = "the password file " + file.string() + ": " + read.problem;
        return std::nullopt;
    }
    const std::string& password = *read.text;
    // An empty first line counts as no password, not as an empty one.
    if (password.empty()) {
        *problem = "the password file " + file.string() + " holds no password on its first line";
        return std::nullopt;
    }
    return password;
}

bool goodTopicPrefix(const std::string& prefix)
{
    // Refuses an empty prefix, a leading or trailing '/', and an empty level. The character test
    // that follows also keeps out the wildcards '+' and '#'. "kvrns/home" passes; "kvrns/" and
    // "a//b" do not.
    if (prefix.empty() || prefix.front() == '/' || prefix.back() == '/' || prefix.find("//") != std::string::npos)
        return false;
    for (const char c : prefix)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '/')) return false;
    return true;
}

ConfigRead readConfigFile(const std::filesystem::path& file)
{
    ConfigRead result;
    const auto read = platform::readRegularFile(file, 64 * 1024);
    if (!read.text) {
        std::error_code ec;
        // Existence is checked only after the read failed. A missing file means MQTT is off; any
        // other failure, such as an unreadable file, is an error.
        if (!std::filesystem::exists(file, ec)) return result;  // no file: no MQTT
        result.error = file.string() + ": " + read.problem;
        return result;
    }
    const auto fail = [&](const std::string& why) {
        result.error = file.string() + ": " + why;
        return result;
    };
    toml::table table;
    try {
        table = toml::parse(*read.text, file.string());
    } catch (const toml::parse_error& e) {
        return fail("line " + std::to_string(e.source().begin.line) + ": " + std::string(e.description()));
    }
    for (const auto& [key, value] : table) {
        static const char* known[] = {"broker", "tls", "user", "password_file", "topic_prefix", "discovery_prefix"};
        // An unknown key is an error rather than being ignored, so a misspelt key cannot go
        // unnoticed.
        if (std::find(std::begin(known), std::end(known), key.str()) == std::end(known))
            return fail("unknown key '" + std::string(key.str()) +
                        "' (known: broker, tls, user, password_file, "
                        "topic_prefix, discovery_prefix)");
    }
    // An absent key gives nothing. A key holding something other than text throws, and the catch
    // below turns that into the same kind of message as `fail`.
    const auto text = [&](const char* key) -> std::optional<std::string> {
        if (const auto* node = table.get(key)) {
            if (const auto* value = node->as_string()) return value->get();
            throw std::runtime_error(std::string(key) + " is text in quotes");
        }
        return std::nullopt;
    };
    try {
        const auto broker = text("broker");
        if (!broker) return fail("no broker = \"HOST[:PORT]\"");
        bool tls = false;
        if (const auto* node = table.get("tls")) {
            if (!node->as_boolean()) return fail("tls is true or false");
            tls = node->as_boolean()->get();
        }
        std::string problem;
        auto setup = parseBroker(*broker, tls, &problem);
        if (!setup) return fail(problem);
        Config config{*setup, {}};
        config.broker.user = text("user");
        if (const auto passwordFile = text("password_file")) {
            // A user without a password file is allowed; a password file without a user is not.
            if (!config.broker.user) return fail("password_file goes with user");
            config.broker.password = readPasswordFile(*passwordFile, &problem);
            if (!config.broker.password) return fail(problem);
        }
        if (const auto prefix = text("topic_prefix")) config.topics.prefix = *prefix;
        if (const auto prefix = text("discovery_prefix")) config.topics.discoveryPrefix = *prefix;
        // Checks the defaults too, since either prefix may have been left unset.
        for (const std::string* prefix : {&config.topics.prefix, &config.topics.discoveryPrefix})
            if (!goodTopicPrefix(*prefix))
                return fail("'" + *prefix +
                            "' is no topic prefix (levels of letters, digits, '_' and '-' "
                            "separated by '/')");
        result.config = std::move(config);
    } catch (const std::runtime_error& e) {
        return fail(e.what());
    }
    return result;
}

std::optional<std::filesystem::path> defaultConfigFile(const std::function<const char*(const char*)>& getenv)
{
    const platform::UserFolder config = platform::configFolder(getenv);
    // When no config folder can be found there is no default file.
    if (config.path.empty()) return std::nullopt;
    return config.path / "kvrns" / "mqtt.toml";
}

}  // namespace kvrns::mqtt
