// The supply's cycles to an MQTT broker for Home Assistant, through
// libmosquitto. The connection lives on libmosquitto's own thread: a
// broker that is slow, down or far never delays a cycle. While it is down,
// nothing piles up; on every (re)connection the availability, the
// discovery messages and the latest state go out again, and reconnecting
// backs off from 1 s to a minute. The broker going down is said once, and
// its coming back once.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "mqtt/home_assistant.h"

struct mosquitto;
struct mosquitto_message;

namespace kvrns::mqtt {

struct BrokerSetup {
    std::string host = "127.0.0.1";
    int port = 1883;   // 8883 with TLS unless given
    bool tls = false;  // verified against the system's certificate authorities
    std::optional<std::string> user;
    std::optional<std::string> password;
};

class Publisher {
public:
    using Tell = std::function<void(const std::string& message)>;
    // Starts connecting; null with `error` set when the setup itself is
    // wrong (never because the broker is down: that is retried).
    static std::unique_ptr<Publisher> start(const BrokerSetup& broker, Supply supply, Topics topics, Tell tell,
                                            std::string* error);
    ~Publisher();
    Publisher(const Publisher&) = delete;
    Publisher& operator=(const Publisher&) = delete;

    // A tick of the owner of the supply: its state when due, the
    // availability when the supply comes or goes. Never waits for the broker.
    void cycle(const TickReport& report, std::optional<double> energyKWh, NumberLocale locale);

    bool connected() const;

    // Called from libmosquitto's thread.
    void connectedEvent(int code);
    void disconnectedEvent(int code, const std::string& why = {});
    void messageEvent(const mosquitto_message& message);

private:
    Publisher() = default;
    // The connection's own thread: connects (the name looked up, the TCP
    // and TLS handshakes), runs the client, and after a failure or a loss
    // waits 1 s, 2 s, 4 s... up to a minute before trying again.
    void run();
    // Waits up to `seconds`; false when the publisher is going away.
    bool pause(int seconds);
    void send(const Message& message);
    void sendEverything();

    mosquitto* client_ = nullptr;
    std::thread thread_;
    std::condition_variable wake_;
    bool stopping_ = false;
    BrokerSetup broker_;
    Supply supply_;
    Topics topics_;
    Tell tell_;
    mutable std::mutex mutex_;
    bool connected_ = false;
    bool downTold_ = false;
    bool acceptedSinceConnect_ = false;
    bool supplyPresent_ = true;
    std::optional<std::string> latestState_;
    StateThrottle throttle_;
};

}  // namespace kvrns::mqtt
