// The guardian's D-Bus side on a session bus of its own (dbus-run-session):
// a small fake of the notification service and of logind, which record the
// calls they get and send the signals a test asks for. The system bus is
// that same bus here (DBUS_SYSTEM_BUS_ADDRESS).
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "alerts/alert_fixtures.h"
#include "alerts/desktop_bus.h"
#include "cli/process.h"
#include "support/temp_dir.h"

using namespace kvrns;
using namespace kvrns::alerts;

namespace {

// One recorded Notify call: replaces is the id the caller asked to replace, urgency stays -1 when
// the hints carry none, and expire is the timeout as sent.
struct Notified {
    std::uint32_t replaces = 0;
    std::string summary, body;
    int urgency = -1;
    std::vector<std::string> actions;  // key, label, key, label...
    int expire = 0;
};

// Serves fake notification and logind objects from its own thread. Only that thread touches the
// bus, so signals a test asks for are queued as jobs, and results are read under mutex_.
class FakeDesktopServices {
public:
    // The answer CanPowerOff gives; tests change it while holding mutex_.
    std::string canPowerOff = "yes";

    FakeDesktopServices()
    {
        thread_ = std::thread([this] { run(); });
        std::unique_lock lock(mutex_);
        // Blocks until run has tried to set up the bus, whether that worked or not.
        changed_.wait(lock, [this] { return ready_; });
    }
    ~FakeDesktopServices()
    {
        {
            std::lock_guard lock(mutex_);
            // run checks stop_ at least once per loop pass, and each pass waits at most 20 ms on
            // the bus, so the join does not hang.
            stop_ = true;
        }
        thread_.join();
    }
    bool ok() const { return ok_; }

    // Waits (at most 5 s) until `done` holds; `done` takes the lock itself.
    bool waitFor(const std::function<bool()>& done)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // done is called without mutex_ held. Between checks the wait wakes on any notify or every
        // 50 ms, and after 5 s one last check decides.
        while (!done()) {
            std::unique_lock lock(mutex_);
            if (changed_.wait_for(lock, std::chrono::milliseconds(50)) == std::cv_status::timeout &&
                std::chrono::steady_clock::now() > until)
                return done();
        }
        return true;
    }
    std::vector<Notified> notified()
    {
        std::lock_guard lock(mutex_);
        return notified_;
    }
    int powerOffs()
    {
        std::lock_guard lock(mutex_);
        return powerOffs_;
    }
    void emitActionInvoked(std::uint32_t id, std::string action)
    {
        post([this, id, action] {
            // The signal is sent from the bus thread when it next runs its jobs.
            sd_bus_emit_signal(bus_, "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked",
                               "us", id, action.c_str());
        });
    }
    void emitPrepareForSleep(bool sleeping)
    {
        post([this, sleeping] {
            sd_bus_emit_signal(bus_, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                               "b", int(sleeping));
        });
    }

    std::mutex mutex_;
    std::condition_variable changed_;

private:
    // Jobs run at the top of the next loop pass, in the order they were posted.
    void post(std::function<void()> job)
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }

    static int onNotify(sd_bus_message* m, void* self, sd_bus_error*)
    {
        auto* fake = static_cast<FakeDesktopServices*>(self);
        Notified n;
        const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
        // Arguments are read in the order of the signature susssasa{sv}i; the app name and icon
        // are read and then discarded.
        sd_bus_message_read(m, "susss", &app, &n.replaces, &icon, &summary, &body);
        n.summary = summary;
        n.body = body;
        sd_bus_message_enter_container(m, 'a', "s");
        const char* word = nullptr;
        while (sd_bus_message_read(m, "s", &word) > 0) n.actions.emplace_back(word);
        sd_bus_message_exit_container(m);
        // Of the hints, only urgency, a byte inside its variant, is kept; every other value is
        // skipped so the reads that follow stay aligned.
        sd_bus_message_enter_container(m, 'a', "{sv}");
        while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
            const char* key = nullptr;
            sd_bus_message_read(m, "s", &key);
            if (std::string(key) == "urgency") {
                std::uint8_t urgency = 0;
                sd_bus_message_read(m, "v", "y", &urgency);
                n.urgency = urgency;
            } else {
                sd_bus_message_skip(m, "v");
            }
            sd_bus_message_exit_container(m);
        }
        sd_bus_message_exit_container(m);
        // The expiry timeout is the last argument, after both containers are closed.
        sd_bus_message_read(m, "i", &n.expire);
        std::uint32_t id = 0;
        {
            std::lock_guard lock(fake->mutex_);
            // A replacing call is answered with the id it replaces; a new call gets the next id
            // counting from 1, so a test's first notice is id 1.
            id = n.replaces ? n.replaces : ++fake->lastId_;
            fake->notified_.push_back(n);
        }
        fake->changed_.notify_all();
        return sd_bus_reply_method_return(m, "u", id);
    }

    static int onCanPowerOff(sd_bus_message* m, void* self, sd_bus_error*)
    {
        auto* fake = static_cast<FakeDesktopServices*>(self);
        std::string answer;
        {
            std::lock_guard lock(fake->mutex_);
            answer = fake->canPowerOff;
        }
        return sd_bus_reply_method_return(m, "s", answer.c_str());
    }

    static int onPowerOff(sd_bus_message* m, void* self, sd_bus_error*)
    {
        auto* fake = static_cast<FakeDesktopServices*>(self);
        {
            std::lock_guard lock(fake->mutex_);
            ++fake->powerOffs_;
        }
        fake->changed_.notify_all();
        return sd_bus_reply_method_return(m, "");
    }

    void run()
    {
        static const sd_bus_vtable notifications[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", &FakeDesktopServices::onNotify, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_SIGNAL("ActionInvoked", "us", 0), SD_BUS_VTABLE_END};
        static const sd_bus_vtable login[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("CanPowerOff", "", "s", &FakeDesktopServices::onCanPowerOff, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("PowerOff", "b", "", &FakeDesktopServices::onPowerOff, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_SIGNAL("PrepareForSleep", "b", 0), SD_BUS_VTABLE_END};
        // Each step runs only if all the steps before it succeeded. Both names sit on the one
        // connection, which the system-bus address also points at.
        ok_ = sd_bus_open_user(&bus_) >= 0 &&
              sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                       notifications, this) >= 0 &&
              sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                       login, this) >= 0 &&
              sd_bus_request_name(bus_, "org.freedesktop.Notifications", 0) >= 0 &&
              sd_bus_request_name(bus_, "org.freedesktop.login1", 0) >= 0;
        {
            std::lock_guard lock(mutex_);
            // Set even on failure so the constructor stops waiting; ok() then reports the failure.
            ready_ = true;
        }
        changed_.notify_all();
        while (ok_) {
            std::deque<std::function<void()>> jobs;
            {
                std::lock_guard lock(mutex_);
                if (stop_) break;
                jobs.swap(jobs_);
            }
            for (auto& job : jobs) job();
            // Handles every pending message, then sleeps at most 20 000 microseconds for more.
            while (sd_bus_process(bus_, nullptr) > 0) {
            }
            sd_bus_wait(bus_, 20'000);
        }
        sd_bus_flush_close_unref(bus_);
    }

    sd_bus* bus_ = nullptr;
    bool ok_ = false, ready_ = false, stop_ = false;
    std::uint32_t lastId_ = 0;
    std::vector<Notified> notified_;
    int powerOffs_ = 0;
    std::deque<std::function<void()>> jobs_;
    std::thread thread_;
};

struct DesktopBusTest : testing::Test {
    void SetUp() override
    {
        const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        // The test is skipped, not failed, when no private session bus is set. The system-bus
        // address is then pointed at that bus so calls to logind reach the fake.
        if (!session) GTEST_SKIP() << "no session bus of its own (run under dbus-run-session)";
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", session, 1);
        fake = std::make_unique<FakeDesktopServices>();
        ASSERT_TRUE(fake->ok());
    }
    std::unique_ptr<FakeDesktopServices> fake;
};

}  // namespace

TEST_F(DesktopBusTest, NotificationsAreReplacedPerKeyWithUrgencyAndActions)
{
    std::mutex mutex;
    std::vector<std::string> invoked;
    DesktopBus bus({{},
                    [&](const std::string& action) {
                        std::lock_guard lock(mutex);
                        invoked.push_back(action);
                    },
                    {},
                    {}});
    // Only this first notice passes true, and it alone is expected at urgency 2.
    bus.notify("rule:hot", {"KVRNS: hot", "temperature2 > 95 (now 97°C)", true, -1, {{kActionCancel, "Cancel"}}});
    bus.notify("rule:watts", {"KVRNS: watts", "outputPower > 500", false, -1, {}});
    // It has the same key as the first notice, so it goes out as a replacement of id 1, with the
    // cleared notice's timeout.
    bus.notify("rule:hot", {"KVRNS: hot is over", "temperature2 < 90", false, kClearedNoticeMs, {}});
    bus.flush();
    ASSERT_TRUE(fake->waitFor([&] { return fake->notified().size() == 3; }));
    const auto n = fake->notified();
    EXPECT_EQ(n[0].replaces, 0u);
    EXPECT_EQ(n[0].urgency, 2);
    EXPECT_EQ(n[0].actions, (std::vector<std::string>{"cancel", "Cancel"}));
    EXPECT_EQ(n[1].replaces, 0u);
    EXPECT_EQ(n[1].urgency, 1);
    EXPECT_EQ(n[2].replaces, 1u);  // the first one's id: replaced, not a second bubble
    EXPECT_EQ(n[2].summary, "KVRNS: hot is over");
    EXPECT_EQ(n[2].expire, kClearedNoticeMs);

    fake->emitActionInvoked(1, "cancel");
    // Id 77 was never handed out, so only the action on id 1 may reach the callback.
    fake->emitActionInvoked(77, "cancel");  // someone else's notification
    EXPECT_TRUE(fake->waitFor([&] {
        std::lock_guard lock(mutex);
        return !invoked.empty();
    }));
    // Lets the bus handle anything still pending before the list is checked for exactly one
    // action.
    bus.flush();
    std::lock_guard lock(mutex);
    EXPECT_EQ(invoked, std::vector<std::string>{"cancel"});
}

TEST_F(DesktopBusTest, LogindDecidesWhetherThePowerOffMayGo)
{
    DesktopBus bus({});
    // While CanPowerOff answers yes there is no refusal.
    EXPECT_EQ(bus.powerOffRefusal(), "");
    {
        std::lock_guard lock(fake->mutex_);
        fake->canPowerOff = "challenge";
    }
    EXPECT_EQ(bus.powerOffRefusal(), "logind does not permit this user to power off unasked (CanPowerOff: challenge)");
    std::string why;
    // The refusal is only reported; powerOff is still expected to reach the fake.
    EXPECT_TRUE(bus.powerOff(&why)) << why;
    EXPECT_EQ(fake->powerOffs(), 1);
}

TEST_F(DesktopBusTest, TheGuardianPowersOffAfterTheGraceAndNotAfterCancel)
{
    const char* rules =
        "[[rule]]\nname = \"hot\"\nwhen = \"temperature2 > 95\"\nactions = [\"poweroff\"]\n"
        "grace = \"10s\"\n";
    // Both rounds share one fake, whose power-off count carries over from one round to the next.
    for (const bool cancel : {false, true}) {
        DesktopBus bus({});
        Guardian guardian(parseRules(rules, "alerts.toml"), NumberLocale{'.'}, {&bus, nullptr, {}, false});
        // One cycle each second at 97, above the rule's 95, for 13 cycles, which runs past the 10
        // s grace.
        for (double t = 0; t <= 12; t += 1) {
            guardian.tick(kvrns::test::cycleAt(t, {{"temperature2", "97"}}));
            // The cancel comes at 5 s, inside the grace.
            if (cancel && t == 5) guardian.cancelPowerOff("test");
        }
        bus.flush();
        // The first round powers off once; the cancelled one adds nothing.
        EXPECT_EQ(fake->powerOffs(), 1) << (cancel ? "after a cancel" : "after the grace");
    }
}

TEST_F(DesktopBusTest, AResumeIsHeard)
{
    std::mutex mutex;
    std::condition_variable heard;
    std::vector<bool> sleeps;
    DesktopBus bus({{},
                    {},
                    [&](bool sleeping) {
                        std::lock_guard lock(mutex);
                        sleeps.push_back(sleeping);
                        heard.notify_all();
                    },
                    {}});
    bus.flush();  // the system bus is open and listening
    fake->emitPrepareForSleep(true);
    fake->emitPrepareForSleep(false);
    std::unique_lock lock(mutex);
    // Waits for both signals, in order: first sleeping, then awake.
    ASSERT_TRUE(heard.wait_for(lock, std::chrono::seconds(5), [&] { return sleeps.size() == 2; }));
    EXPECT_EQ(sleeps, (std::vector<bool>{true, false}));
}

// kvrns-cli watch owning a scripted supply: logind says the computer woke,
// and the stored steps and rail mode go to the supply again before the next
// readings (seen in its --record trace), as after a replug; a supply that
// does not acknowledge them then is said once.
TEST_F(DesktopBusTest, AfterAResumeTheStoredSettingsReachTheSupplyAgain)
{
    struct Case {
        const char* what;
        const char* laterAnswers;  // the second answers to the delivery's frames
        bool refusalSaid;
    };
    const Case cases[] = {
        {"acknowledged", "", false},
        {"refused after the resume",
         "00 82 03 40 23 05 00 => 00 82 FF 40 23 05\n00 82 03 40 26 01 00 => 00 82 FF 40 26 01\n"
         "00 82 03 40 26 02 00 => 00 82 FF 40 26 02\n",
         true},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        const std::filesystem::path trace = dir.path() / "trace", out = dir.path() / "out", err = dir.path() / "err";
        // Counts the trace lines that start with the given request text.
        const auto count = [&](const std::string& request) {
            std::size_t n = 0;
            for (const std::string& line : test::lines(test::readFile(trace))) n += line.rfind(request, 0) == 0;
            return n;
        };
        const auto deliveries = [&] { return count("00 82 03 40 23 05 00"); };
        const auto cycles = [&] { return count("00 83 02 40 32 00 00"); };  // a cycle's last request
        // An empty laterAnswers leaves status.script unchanged.
        const std::string script = test::readFile(std::string(KVRNS_TEST_DATA) + "/status.script") + c.laterAnswers;
        // Runs watch against the scripted supply with history and alerts off and a 200 ms
        // interval, so cycles come quickly; XDG_RUNTIME_DIR points into the temporary directory.
        test::Process watch(
            {KVRNS_CLI_PATH, "watch", "--device", "script:" + dir.file("supply", script).string(), "--settings",
             dir.file("TALVORN.txt", test::readFile(KVRNS_SOURCE_DIR "/packaging/TALVORN.txt")).string(), "--record",
             trace.string(), "--history", "off", "--alerts", "off", "--interval", "200ms"},
            {"XDG_RUNTIME_DIR=" + dir.path().string()}, out, err);
        // Two finished cycles mean the start-up delivery is done and polling is under way.
        ASSERT_TRUE(test::eventually([&] { return cycles() >= 2; })) << c.what << ": " << test::readFile(err);
        // Before the resume only the start-up delivery has gone out.
        EXPECT_EQ(deliveries(), 1u) << c.what;
        fake->emitPrepareForSleep(true);
        fake->emitPrepareForSleep(false);
        // Waits for a delivery after the resume and for at least three more cycles beyond the
        // first two.
        EXPECT_TRUE(test::eventually([&] { return deliveries() >= 2 && cycles() >= 5; })) << c.what;
        watch.signal(SIGINT);
        // SIGINT is expected to end watch with exit status 0.
        EXPECT_EQ(watch.wait(), 0) << c.what << ": " << test::readFile(err);
        const std::string said = test::readFile(err);
        EXPECT_NE(said.find("resumed from sleep: the stored fine-tune steps and rail mode go to the supply again"),
                  std::string::npos)
            << c.what;
        // Acknowledged, they go once; refused, every cycle, and that is said once.
        const std::size_t refusals = [&] {
            std::size_t n = 0;
            // Counts each occurrence, starting every new search one character past the last hit.
            for (std::size_t at = said.find("did not acknowledge"); at != std::string::npos;
                 at = said.find("did not acknowledge", at + 1))
                ++n;
            return n;
        }();
        EXPECT_EQ(refusals, c.refusalSaid ? 1u : 0u) << c.what << ": " << said;
        if (c.refusalSaid) {
            // Once refused, the delivery is repeated beyond the two an acknowledged run makes.
            EXPECT_GT(deliveries(), 2u) << c.what;
        } else {
            EXPECT_EQ(deliveries(), 2u) << c.what;
        }
    }
}
