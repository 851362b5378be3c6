// The engine on its device thread: requests in, reports out, and the
// ordering rules kept across threads.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "protocol/engine_thread.h"
#include "support/gated_supply.h"

namespace kvrns {
namespace {

using namespace std::chrono_literals;
using test::GatedSupply;

struct ThreadFixture : testing::Test {
    settings::SettingsStore store;
    GatedSupply* gate = nullptr;
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<TickReport> ticks;
    std::vector<RequestOutcome> requests;
    std::promise<bool> discovered;
    std::unique_ptr<EngineThread> engine;

    void start()
    {
        auto backend = std::make_unique<GatedSupply>();
        gate = backend.get();
        EngineThread::Callbacks callbacks;
        callbacks.onDiscovered = [this](bool present) { discovered.set_value(present); };
        callbacks.onTick = [this](const TickReport& r) {
            std::lock_guard lock(mutex);
            ticks.push_back(r);
            arrived.notify_all();
        };
        callbacks.onRequest = [this](const RequestOutcome& r) {
            std::lock_guard lock(mutex);
            requests.push_back(r);
            arrived.notify_all();
        };
        engine = std::make_unique<EngineThread>(std::move(backend), store, NumberLocale{}, callbacks);
        ASSERT_TRUE(discovered.get_future().get());
    }
    void waitForTicks(std::size_t n)
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(arrived.wait_for(lock, 10s, [&] { return ticks.size() >= n; }));
    }
    void waitForRequests(std::size_t n)
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(arrived.wait_for(lock, 10s, [&] { return requests.size() >= n; }));
    }
};

TEST_F(ThreadFixture, ATickRunsACycleAndReportsIt)
{
    start();
    engine->tick();
    waitForTicks(1);
    EXPECT_EQ(ticks[0].kind, TickKind::Cycle);
    EXPECT_TRUE(ticks[0].delivered);
    EXPECT_EQ(ticks[0].telemetry.ratedPower, "0650");
}

// The thread's own clock: cycles come without anyone asking, a cycle held
// past its interval skips the ticks it covered, and stopping stops them.
TEST_F(ThreadFixture, ItsOwnClockTicksAndSkipsWhatALongCycleCovered)
{
    start();
    gate->holdReads(true);
    engine->tickEvery(5ms);
    gate->waitUntilAReadIsHeld();       // the first cycle, started by the clock
    std::this_thread::sleep_for(30ms);  // covers several of its ticks
    gate->holdReads(false);
    waitForTicks(3);
    EXPECT_GE(engine->skippedTicks(), 4);
    EXPECT_EQ(ticks[0].kind, TickKind::Cycle);
    engine->tickEvery(0ms);
    engine->tick();  // a tick asked for still runs
    std::size_t asked = 0;
    {
        std::lock_guard lock(mutex);
        asked = ticks.size() + 1;
    }
    waitForTicks(asked);
}

TEST_F(ThreadFixture, TicksDuringACycleStartNothingAndRequestsRunBetweenExchanges)
{
    start();
    gate->holdReads(true);
    engine->tick();
    gate->waitUntilAReadIsHeld();  // the cycle is inside its first exchange
    engine->tick();                // falls due while the cycle runs
    engine->fineTune(3, 7);
    gate->holdReads(false);
    waitForTicks(1);
    waitForRequests(1);
    EXPECT_EQ(engine->skippedTicks(), 1);
    EXPECT_TRUE(requests[0].ack.acknowledged);
    EXPECT_EQ(store.value(settings::TuneStep12V), "7");

    const auto events = gate->log();
    // Every write is followed by its own read: no exchange was interleaved.
    for (std::size_t i = 0; i < events.size(); i += 2) {
        EXPECT_EQ(events[i][0], 'W') << i;
        EXPECT_EQ(events[i + 1], "R") << i;
    }
    // The cycle began with its delivery (which does not yield), then the
    // fine-tune went out between its first and second poll exchanges.
    ASSERT_EQ(events.size(), 2u * (4 + 1 + 16));
    EXPECT_EQ(events[0], "W8225");
    EXPECT_EQ(events[4], "W8223");
    EXPECT_EQ(events[8], "W9000");
    EXPECT_EQ(events[10], "W8223");
    EXPECT_EQ(events[12], "W9100");
}

// No window holds the polling: with the over-temperature window of each
// cycle left open, every tick runs a cycle, and the over-voltage count
// goes on with every one of them.
TEST_F(ThreadFixture, WarningsNeverHoldThePolling)
{
    start();
    ASSERT_FALSE(gate->sim.applyOption("temperature2=105"));
    ASSERT_FALSE(gate->sim.applyOption("voltage12V=13.3"));
    for (std::size_t n = 1; n <= 6; ++n) {
        engine->tick();
        waitForTicks(n);
    }
    EXPECT_EQ(engine->skippedTicks(), 0);
    using warnings::WarningKind;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        EXPECT_EQ(ticks[i].sequence, i + 1);
        std::vector<WarningKind> kinds;
        for (const auto& w : ticks[i].warnings) kinds.push_back(w.kind);
        const bool third = (i + 1) % 3 == 0;
        EXPECT_EQ(kinds, third ? (std::vector<WarningKind>{WarningKind::OverVoltage, WarningKind::OverTemperature})
                               : std::vector<WarningKind>{WarningKind::OverTemperature})
            << "cycle " << i + 1;
    }
}

}  // namespace
}  // namespace kvrns
