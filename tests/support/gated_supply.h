// A simulated supply whose answers wait at a gate the test opens, so a
// request can be placed while an exchange is provably under way.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "device/sim_supply.h"

namespace kvrns::test {

// Forwards to the SimSupply, but every read first blocks while held is set. Writes and reads are
// logged, in the order they happen, under the same mutex that log copies them out under.
class GatedSupply final : public device::HidBackend {
public:
    std::vector<device::HidInterface> enumerate() override { return sim.enumerate(); }
    std::unique_ptr<device::HidConnection> open(const std::string& path, std::string* error) override
    {
        auto inner = sim.open(path, error);
        return inner ? std::make_unique<Connection>(*this, std::move(inner)) : nullptr;
    }

    // Notifies after the lock is released; the blocked reads and waitUntilAReadIsHeld share one
    // condition variable, so all of its waiters are woken.
    void holdReads(bool hold)
    {
        {
            std::lock_guard lock(mutex);
            held = hold;
        }
        changed.notify_all();
    }
    // Returns once a read has entered the gate; if holdReads(true) came first, that read stays
    // blocked while the test acts.
    void waitUntilAReadIsHeld()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return waiting > 0; });
    }
    std::vector<std::string> log()
    {
        std::lock_guard lock(mutex);
        return events;
    }

    // The clock stands at 5 s and the sleep does nothing.
    device::SimSupply sim{[] { return 5.0; }, 1, [](double) {}};  // silences cost no real time
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    int waiting = 0;
    std::vector<std::string> events;  // "W82", "R", ...

private:
    struct Connection final : device::HidConnection {
        Connection(GatedSupply& g, std::unique_ptr<device::HidConnection> inner) : gate(g), inner(std::move(inner)) {}
        device::ReportLengths reportLengths() const override { return inner->reportLengths(); }
        int write(std::span<const std::uint8_t> report) override
        {
            std::lock_guard lock(gate.mutex);
            char tag[8];
            // Tags with report bytes 1 and 4 as two hex digits each, for example 0x82 and 0x01
            // give "W8201", which is 5 characters plus the NUL inside 8 bytes.
            std::snprintf(tag, sizeof tag, "W%02X%02X", report[1], report[4]);
            gate.events.push_back(tag);
            return inner->write(report);
        }
        device::ReadStatus read(std::span<std::uint8_t> report, int timeoutMs) override
        {
            {
                std::unique_lock lock(gate.mutex);
                // Counted and announced before waiting, so a watcher sees the read even when the
                // gate is open. The inner read runs after the lock is released.
                ++gate.waiting;
                gate.changed.notify_all();
                gate.changed.wait(lock, [this] { return !gate.held; });
                --gate.waiting;
                gate.events.push_back("R");
            }
            return inner->read(report, timeoutMs);
        }
        GatedSupply& gate;
        std::unique_ptr<device::HidConnection> inner;
    };
};

}  // namespace kvrns::test
