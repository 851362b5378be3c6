// kvrns-cli mqtt: the readings to an MQTT broker with Home Assistant's
// discovery, from whichever program owns the supply (the dashboard's
// stream, else cycles run here).

#include <optional>
#include <string>

#include "app/cli/cli_internal.h"
#include "app/cli/feed.h"
#include "history/energy_reader.h"
#include "history/history_store.h"
#include "mqtt/mqtt_config.h"
#include "mqtt/publisher.h"
#include "platform/files.h"
#include "platform/sockets.h"

namespace kvrns::cli {

// Builds the MQTT config from the options or from mqtt.toml, starts the feed, refuses when the
// dashboard already publishes from the same file, and then publishes each cycle. Returns the exit
// status.
int mqttCommand(Session& s)
{
    const Options& o = s.options;
    // The options, else the dashboard's mqtt.toml for what they leave out.
    const auto file = mqtt::defaultConfigFile(s.env.getenv);
    // With no config path, `read` is empty and carries no error, so the check below then fails
    // only for lack of `--broker`.
    mqtt::ConfigRead read = file ? mqtt::readConfigFile(*file) : mqtt::ConfigRead{};
    if (!o.broker && !read.config)
        return s.fail("kvrns-cli: mqtt needs --broker HOST[:PORT]" +
                      (read.error.empty() ? std::string() : " (" + read.error + ")"));
    // With `--broker` the config starts from defaults, so nothing in mqtt.toml is used, not even
    // its topics or user.
    mqtt::Config config = o.broker ? mqtt::Config{} : *read.config;
    std::string problem;
    if (o.broker) {
        auto broker = mqtt::parseBroker(*o.broker, o.tls, &problem);
        if (!broker) return s.fail("kvrns-cli: --broker: " + problem);
        config.broker = *broker;
    }
    if (o.passwordFile && !o.user) return s.fail("kvrns-cli: --password-file goes with --user");
    if (o.user) {
        config.broker.user = *o.user;
        // Any password from the file is dropped once `--user` is given; without `--password-file`
        // that user connects with none.
        config.broker.password.reset();
        if (o.passwordFile) {
            config.broker.password = mqtt::readPasswordFile(*o.passwordFile, &problem);
            if (!config.broker.password) return s.fail("kvrns-cli: --password-file: " + problem);
        }
    }
    if (o.topicPrefix) config.topics.prefix = *o.topicPrefix;
    if (o.discoveryPrefix) config.topics.discoveryPrefix = *o.discoveryPrefix;
    // Checked whichever source the prefixes came from, mqtt.toml included.
    for (const auto& [option, prefix] : {std::pair{"--topic-prefix", config.topics.prefix},
                                         std::pair{"--discovery-prefix", config.topics.discoveryPrefix}})
        if (!mqtt::goodTopicPrefix(prefix))
            return s.fail(std::string("kvrns-cli: ") + option +
                          " takes topic levels of letters, digits, '_' and '-' separated by '/', not '" + prefix + "'");

    if (!openHistoryRecorder(s)) return kExitError;
    Feed feed(s, intervalSeconds(o));
    feed.guardOwnCycles();
    // `start` returns an exit status only when the feed cannot start. Whether the supply is
    // reached through the dashboard is known only after that, hence the order of the checks.
    if (const auto status = feed.start(true)) return *status;
    // Two publishers of one supply would take turns throwing each other
    // off the broker (one client id).
    if (feed.viaDashboard() && read.config)
        return s.fail("kvrns-cli: the dashboard publishes to MQTT itself (" + file->string() +
                      "); this would only compete with it");
    s.env.catchStopRequests();

    const auto historyChoice = history::historyFileFrom(o.history, s.env.getenv);
    history::EnergyReader energy(historyChoice.file);
    const auto tell = [&env = s.env](const std::string& message) { env.err << "kvrns-cli: " << message << '\n'; };
    auto publisher =
        mqtt::Publisher::start(config.broker, mqtt::supplyOn(platform::hostName(), "TALVORN QUORLANE", KVRNS_VERSION),
                               config.topics, tell, &problem);
    if (!publisher) return s.fail("kvrns-cli: " + problem);
    s.env.err << "kvrns-cli: publishing to mqtt" << (config.broker.tls ? "s" : "") << "://" << config.broker.host << ':'
              << config.broker.port << " under " << config.topics.prefix << "/, Home Assistant discovery under "
              << config.topics.discoveryPrefix << "/\n";

    SettingProblemNotes notes;
    // Without `--cycles` it runs until `feed.next()` returns nothing; with it, it runs cycles 1
    // through `o.cycles`.
    for (int cycle = 1; !o.cyclesGiven || cycle <= o.cycles; ++cycle) {
        const auto next = feed.next();
        if (!next) break;
        notes.tell(*next, s.env);
        if (next->kind == TickKind::Failed) s.env.err << next->error << " (" << next->errorDetail << ")\n";
        // The energy figure is read from the history at the cycle's finish time, so it stays in
        // step with the report being published.
        publisher->cycle(*next, energy.kWh(next->finishedAtMs), s.env.locale);
    }
    publisher.reset();  // "offline", said before the program goes
    return finish(s, kExitOk);
}

}  // namespace kvrns::cli
