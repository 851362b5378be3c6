#include "mqtt/publisher.h"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>

namespace kvrns::mqtt {
namespace {

constexpr int kKeepAliveSeconds = 30;
// A broker that has not accepted the connection by then is tried again
// later (a host that drops the packets never refuses).
constexpr auto kConnectTimeout = std::chrono::seconds(10);

// libmosquitto keeps one global state; it is set up once for the process
// and never torn down (it only frees what the process ends with anyway).
void initialiseOnce()
{
    static const int done = mosquitto_lib_init();
    (void)done;
}

std::string where(const BrokerSetup& broker)
{
    return broker.host + ":" + std::to_string(broker.port);
}

}  // namespace

std::unique_ptr<Publisher> Publisher::start(const BrokerSetup& broker, Supply supply, Topics topics, Tell tell,
                                            std::string* error)
{
    initialiseOnce();
    std::unique_ptr<Publisher> publisher(new Publisher);
    publisher->broker_ = broker;
    publisher->supply_ = std::move(supply);
    publisher->topics_ = std::move(topics);
    publisher->tell_ = std::move(tell);
    const std::string clientId = "kvrns-" + publisher->supply_.id;
    mosquitto* client = mosquitto_new(clientId.c_str(), true, publisher.get());
    if (!client) {
        *error = "cannot start an MQTT client";
        return nullptr;
    }
    publisher->client_ = client;
    const auto failed = [&](int code, const std::string& what) {
        *error = what + ": " + mosquitto_strerror(code);
        return nullptr;
    };
    mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    if (broker.user) {
        const int code = mosquitto_username_pw_set(client, broker.user->c_str(),
                                                   broker.password ? broker.password->c_str() : nullptr);
        if (code != MOSQ_ERR_SUCCESS) return failed(code, "the user name or password cannot be used");
    }
    if (broker.tls) {
        const int code = mosquitto_tls_set(client, nullptr, "/etc/ssl/certs", nullptr, nullptr, nullptr);
        if (code != MOSQ_ERR_SUCCESS) return failed(code, "TLS cannot be set up");
    }
    // "offline" the moment KVRNS goes without saying goodbye (kill -9, a
    // crash, the network gone): the broker publishes it.
    const std::string offline = "offline";
    const std::string availability = availabilityTopic(publisher->supply_, publisher->topics_);
    mosquitto_will_set(client, availability.c_str(), int(offline.size()), offline.data(), 1, true);
    mosquitto_connect_callback_set(
        client, [](mosquitto*, void* self, int code) { static_cast<Publisher*>(self)->connectedEvent(code); });
    mosquitto_disconnect_callback_set(
        client, [](mosquitto*, void* self, int code) { static_cast<Publisher*>(self)->disconnectedEvent(code); });
    mosquitto_message_callback_set(client, [](mosquitto*, void* self, const mosquitto_message* message) {
        if (message) static_cast<Publisher*>(self)->messageEvent(*message);
    });
    mosquitto_threaded_set(client, true);
    publisher->thread_ = std::thread([self = publisher.get()] { self->run(); });
    return publisher;
}

Publisher::~Publisher()
{
    if (!client_) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Going away on purpose: say so, then leave; the will is for
        // leaving without a word.
        if (connected_) {
            const std::string availability = availabilityTopic(supply_, topics_);
            mosquitto_publish(client_, nullptr, availability.c_str(), 7, "offline", 1, true);
        }
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        // The "offline" goes out before the goodbye: the loop sends what is
        // queued, then sees the disconnection (or the stop, within a
        // second) and ends.
        mosquitto_disconnect(client_);
        thread_.join();
    }
    mosquitto_destroy(client_);
}

bool Publisher::pause(int seconds)
{
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, std::chrono::seconds(seconds), [this] { return stopping_; });
    return !stopping_;
}

void Publisher::run()
{
    int backoff = 1;
    bool everConnected = false;
    const auto stopping = [this] {
        std::lock_guard lock(mutex_);
        return stopping_;
    };
    while (!stopping()) {
        // Connecting without blocking (only a name's lookup can), so going
        // away never waits for a host that drops the packets.
        const int code = everConnected
                             ? mosquitto_reconnect_async(client_)
                             : mosquitto_connect_async(client_, broker_.host.c_str(), broker_.port, kKeepAliveSeconds);
        const std::string why = code == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(code);
        if (code == MOSQ_ERR_SUCCESS) {
            everConnected = true;
            // Until the connection is lost, the broker has not answered in
            // time, or the publisher goes away; the callbacks run from here.
            const auto since = std::chrono::steady_clock::now();
            int loop = MOSQ_ERR_SUCCESS;
            int turnsSinceStop = 0;
            while (loop == MOSQ_ERR_SUCCESS) {
                loop = mosquitto_loop(client_, 1000, 1);
                // Going away: a turn or two more sends the "offline" and the
                // goodbye queued; a connection still not up has nothing to say.
                if (stopping() && (!connected() || ++turnsSinceStop > 2)) return;
                if (!connected() && std::chrono::steady_clock::now() - since > kConnectTimeout) {
                    loop = MOSQ_ERR_CONN_LOST;
                    mosquitto_disconnect(client_);
                }
            }
            if (stopping()) return;
            // A connection the broker accepted is worth trying again soon.
            {
                std::lock_guard lock(mutex_);
                if (acceptedSinceConnect_) backoff = 1;
                acceptedSinceConnect_ = false;
            }
            disconnectedEvent(loop == MOSQ_ERR_SUCCESS ? MOSQ_ERR_CONN_LOST : loop,
                              loop == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(loop));
        } else {
            disconnectedEvent(code, why);
        }
        if (!pause(backoff)) return;
        backoff = std::min(backoff * 2, 60);
    }
}

bool Publisher::connected() const
{
    std::lock_guard lock(mutex_);
    return connected_;
}

void Publisher::send(const Message& message)
{
    // QoS 0: while disconnected the message is simply not sent; the next
    // connection sends the state anew instead of a backlog.
    mosquitto_publish(client_, nullptr, message.topic.c_str(), int(message.payload.size()), message.payload.data(), 0,
                      message.retain);
}

void Publisher::sendEverything()
{
    send({availabilityTopic(supply_, topics_), supplyPresent_ ? "online" : "offline"});
    for (const Message& message : discoveryMessages(supply_, topics_)) send(message);
    if (latestState_) send({stateTopic(supply_, topics_), *latestState_});
}

void Publisher::connectedEvent(int code)
{
    std::lock_guard lock(mutex_);
    if (code != 0) {
        if (!downTold_ && tell_)
            tell_("the MQTT broker at " + where(broker_) +
                  " refused the connection: " + mosquitto_connack_string(code));
        downTold_ = true;
        return;
    }
    connected_ = true;
    acceptedSinceConnect_ = true;
    if (downTold_ && tell_) tell_("connected to the MQTT broker at " + where(broker_) + " again");
    downTold_ = false;
    mosquitto_subscribe(client_, nullptr, kHomeAssistantStatusTopic, 0);
    sendEverything();
}

void Publisher::disconnectedEvent(int code, const std::string& why)
{
    std::lock_guard lock(mutex_);
    connected_ = false;
    if (code == 0 || downTold_) return;  // asked for, or already said
    downTold_ = true;
    if (tell_)
        tell_("cannot reach the MQTT broker at " + where(broker_) + (why.empty() ? "" : " (" + why + ")") +
              "; trying again in the background (the readings go on)");
}

void Publisher::messageEvent(const mosquitto_message& message)
{
    const std::string_view payload(static_cast<const char*>(message.payload), std::size_t(message.payloadlen));
    if (std::string_view(message.topic) != kHomeAssistantStatusTopic || payload != "online") return;
    // Home Assistant restarted: it forgets what was not retained, and may
    // have lost the retained discovery with its broker.
    std::lock_guard lock(mutex_);
    if (connected_) sendEverything();
}

void Publisher::cycle(const TickReport& report, std::optional<double> energyKWh, NumberLocale locale)
{
    std::lock_guard lock(mutex_);
    const std::optional<bool> present = supplyAvailable(report);
    if (present && *present != supplyPresent_) {
        supplyPresent_ = *present;
        if (connected_) send({availabilityTopic(supply_, topics_), supplyPresent_ ? "online" : "offline"});
    }
    if (report.kind != TickKind::Cycle) return;
    std::string state = statePayload(report, energyKWh, locale);
    if (!throttle_.due(state, report.finishedAtMs)) return;
    latestState_ = std::move(state);
    if (connected_) send({stateTopic(supply_, topics_), *latestState_});
}

}  // namespace kvrns::mqtt
