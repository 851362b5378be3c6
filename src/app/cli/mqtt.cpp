// kvrns-cli mqtt: the readings to an MQTT broker with Home Assistant's
// discovery, from whichever program owns the supply (the dashboard's
// stream, else cycles run here).

#include <charconv>
#include <optional>
#include <string>

#include "app/cli/cli_internal.h"
#include "app/cli/feed.h"
#include "history/history_store.h"
#include "mqtt/publisher.h"
#include "platform/files.h"
#include "platform/sockets.h"

namespace kvrns::cli {
namespace {

constexpr std::int64_t kEnergyEveryMs = 60000;

// HOST[:PORT]; a name is looked up by the broker connection, as any MQTT
// client does. IPv6 addresses go in brackets.
std::optional<mqtt::BrokerSetup> parseBroker(const std::string& text, bool tls, std::string* problem)
{
    mqtt::BrokerSetup broker;
    broker.tls = tls;
    broker.port = tls ? 8883 : 1883;
    std::string host = text, port;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos) {
            *problem = "--broker '" + text + "': an IPv6 address in brackets lacks its ']'";
            return std::nullopt;
        }
        host = text.substr(1, close - 1);
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':') {
                *problem = "--broker '" + text + "': after ']' comes ':PORT' or nothing";
                return std::nullopt;
            }
            port = text.substr(close + 2);
        }
    } else if (const auto colon = text.rfind(':'); colon != std::string::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (host.empty()) {
        *problem = "--broker takes HOST[:PORT], such as 127.0.0.1 or broker.lan:1883, not '" + text + "'";
        return std::nullopt;
    }
    broker.host = host;
    if (!port.empty() || text.back() == ':') {
        int value = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535) {
            *problem = "--broker '" + text + "': the port is a number from 1 to 65535";
            return std::nullopt;
        }
        broker.port = value;
    }
    return broker;
}

// The password from its file: the first line, without its line end. Never
// on the command line, where every user of the machine could read it.
std::optional<std::string> readPassword(const std::string& file, std::string* problem)
{
    const auto read = platform::readRegularFile(file, 4096);
    if (!read.text) {
        *problem = "--password-file " + file + ": " + read.problem;
        return std::nullopt;
    }
    std::string password = read.text->substr(0, read.text->find_first_of("\r\n"));
    if (password.empty()) {
        *problem = "--password-file " + file + " holds no password on its first line";
        return std::nullopt;
    }
    return password;
}

// A topic prefix: levels of letters, digits, '_' and '-', no wildcards.
bool goodPrefix(const std::string& prefix)
{
    if (prefix.empty() || prefix.front() == '/' || prefix.back() == '/') return false;
    for (const char c : prefix)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '/')) return false;
    return prefix.find("//") == std::string::npos;
}

// The energy since the reset, from the history file, read again once a
// minute; nothing while there is no file to read.
class EnergyReader {
public:
    explicit EnergyReader(std::optional<std::filesystem::path> file) : file_(std::move(file)) {}
    std::optional<double> kWh(std::int64_t nowMs)
    {
        if (!file_ || (read_ && nowMs - readAtMs_ < kEnergyEveryMs)) return value_;
        read_ = true;
        readAtMs_ = nowMs;
        std::string error;
        const auto store = history::HistoryStore::open(*file_, history::HistoryStore::Mode::Read, &error);
        if (!store) return value_ = std::nullopt;
        const std::int64_t from = store->energyResetMs().value_or(0);
        return value_ = store->energyJoules(from, nowMs + 1) / 3.6e6;
    }

private:
    std::optional<std::filesystem::path> file_;
    bool read_ = false;
    std::int64_t readAtMs_ = 0;
    std::optional<double> value_;
};

}  // namespace

int mqttCommand(Session& s)
{
    const Options& o = s.options;
    if (!o.broker) return s.fail("kvrns-cli: mqtt needs --broker HOST[:PORT]");
    std::string problem;
    auto broker = parseBroker(*o.broker, o.tls, &problem);
    if (!broker) return s.fail("kvrns-cli: " + problem);
    if (o.passwordFile && !o.user) return s.fail("kvrns-cli: --password-file goes with --user");
    if (o.user) {
        broker->user = *o.user;
        if (o.passwordFile) {
            broker->password = readPassword(*o.passwordFile, &problem);
            if (!broker->password) return s.fail("kvrns-cli: " + problem);
        }
    }
    mqtt::Topics topics;
    if (o.topicPrefix) topics.prefix = *o.topicPrefix;
    if (o.discoveryPrefix) topics.discoveryPrefix = *o.discoveryPrefix;
    for (const auto& [option, prefix] :
         {std::pair{"--topic-prefix", topics.prefix}, std::pair{"--discovery-prefix", topics.discoveryPrefix}})
        if (!goodPrefix(prefix))
            return s.fail(std::string("kvrns-cli: ") + option +
                          " takes topic levels of letters, digits, '_' and '-' "
                          "separated by '/', not '" +
                          prefix + "'");

    if (!openHistoryRecorder(s)) return kExitError;
    Feed feed(s, intervalSeconds(o));
    feed.guardOwnCycles();
    if (const auto status = feed.start(true)) return *status;
    s.env.catchStopRequests();

    const auto historyChoice = history::historyFileFrom(o.history, s.env.getenv);
    EnergyReader energy(historyChoice.file);
    const auto tell = [&env = s.env](const std::string& message) { env.err << "kvrns-cli: " << message << '\n'; };
    auto publisher = mqtt::Publisher::start(
        *broker, mqtt::supplyOn(platform::hostName(), "TALVORN QUORLANE", KVRNS_VERSION), topics, tell, &problem);
    if (!publisher) return s.fail("kvrns-cli: " + problem);
    s.env.err << "kvrns-cli: publishing to mqtt://" << broker->host << ':' << broker->port << " under " << topics.prefix
              << "/, Home Assistant discovery under " << topics.discoveryPrefix << "/\n";

    SettingProblemNotes notes;
    for (int cycle = 1; !o.cyclesGiven || cycle <= o.cycles; ++cycle) {
        const auto next = feed.next();
        if (!next) break;
        notes.tell(*next, s.env);
        if (next->kind == TickKind::Failed) s.env.err << next->error << " (" << next->errorDetail << ")\n";
        publisher->cycle(*next, energy.kWh(next->finishedAtMs), s.env.locale);
    }
    publisher.reset();  // "offline", said before the program goes
    return finish(s, kExitOk);
}

}  // namespace kvrns::cli
