// The dashboard on the simulated supply for thousands of cycles while the
// supply is unplugged and plugged back in: it keeps running, and its
// resident memory stays flat once warmed up.
//
// KVRNS_DASHBOARD_SOAK_CYCLES sets the number of measured cycles (3000).
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <mutex>
#include <random>

#include "dashboard/dashboard_window.h"
#include "dashboard/engine_bridge.h"
#include "device/sim_supply.h"
#include "settings/settings.h"

using namespace kvrns;
using namespace kvrns::dashboard;

namespace {

// The simulated supply behind a lock, so the test can switch its faults
// while the device thread may be exchanging with it.
class LockedSim final : public device::HidBackend {
public:
    std::vector<device::HidInterface> enumerate() override
    {
        std::lock_guard lock(mutex_);
        return sim_.enumerate();
    }
    std::unique_ptr<device::HidConnection> open(const std::string& path, std::string* error) override
    {
        std::lock_guard lock(mutex_);
        auto inner = sim_.open(path, error);
        return inner ? std::make_unique<Connection>(*this, std::move(inner)) : nullptr;
    }
    void setUnplugged(bool unplugged)
    {
        std::lock_guard lock(mutex_);
        sim_.faults().unplugged = unplugged;
    }

private:
    struct Connection final : device::HidConnection {
        Connection(LockedSim& owner, std::unique_ptr<device::HidConnection> inner)
            : owner(owner), inner(std::move(inner))
        {
        }
        device::ReportLengths reportLengths() const override { return inner->reportLengths(); }
        int write(std::span<const std::uint8_t> report) override
        {
            std::lock_guard lock(owner.mutex_);
            return inner->write(report);
        }
        device::ReadStatus read(std::span<std::uint8_t> report, int timeoutMs) override
        {
            std::lock_guard lock(owner.mutex_);
            return inner->read(report, timeoutMs);
        }
        LockedSim& owner;
        std::unique_ptr<device::HidConnection> inner;
    };

    std::mutex mutex_;
    // Its readings stay below every warning point; an unplug costs no real wait.
    device::SimSupply sim_{steadySeconds(), 1, [](double) {}};
};

long residentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 12, '\n');
    }
    return -1;
}

int measuredCycles()
{
    const int cycles = qEnvironmentVariableIntValue("KVRNS_DASHBOARD_SOAK_CYCLES");
    return cycles > 0 ? cycles : 3000;
}

}  // namespace

class TestDashboardSoak : public QObject {
    Q_OBJECT
private slots:
    void survivesUnplugsWithFlatMemory();

private:
    bool cycle(DashboardWindow& window, EngineBridge& bridge);
};

bool TestDashboardSoak::cycle(DashboardWindow& window, EngineBridge& bridge)
{
    QSignalSpy spy(&bridge, &EngineBridge::tickReported);
    window.pollTick();
    if (!spy.wait(10000)) return false;
    // The gauges and the painting a second of real time would bring.
    for (int i = 0; i < 5; ++i) {
        window.stepPowerAndTemperature();
        window.stepEfficiency();
    }
    window.repaint();
    return true;
}

void TestDashboardSoak::survivesUnplugsWithFlatMemory()
{
    QTemporaryDir dir;
    const std::filesystem::path settingsPath = dir.filePath(QStringLiteral("TALVORN.txt")).toStdString();
    settings::SettingsStore store;
    settings::writeSettingsFile(settingsPath, store.values());
    auto backend = std::make_unique<LockedSim>();
    LockedSim& sim = *backend;
    EngineBridge bridge(std::move(backend), store, NumberLocale{});
    DashboardWindow window(DashboardWindow::Setup{store, bridge, settingsPath, NumberLocale{}, true});
    window.load();
    window.stopPolling();  // the test drives the cycles
    window.show();

    std::mt19937 random(11);
    int unplugs = 0, shown = 0;
    auto run = [&](int cycles) {
        for (int i = 0; i < cycles; ++i) {
            if (random() % 25 == 0) {
                const bool unplug = random() % 2 == 0;
                sim.setUnplugged(unplug);
                unplugs += unplug;
            }
            if (!cycle(window, bridge)) return false;
            shown += window.telemetry().loadPercent.empty() ? 0 : 1;
        }
        return true;
    };

    QVERIFY2(run(500), "a warm-up cycle was never reported");
    const long before = residentKilobytes();
    QVERIFY2(run(measuredCycles()), "a cycle was never reported");
    const long after = residentKilobytes();
    sim.setUnplugged(false);
    QVERIFY(cycle(window, bridge) && cycle(window, bridge) && cycle(window, bridge));
    QVERIFY(window.isVisible());
    QVERIFY(!window.telemetry().loadPercent.empty());

    qInfo("%d cycles, %d unplugs, %d readouts shown; resident memory %ld kB after warm-up, %ld kB at the end",
          measuredCycles(), unplugs, shown, before, after);
    QVERIFY(unplugs > 0);
    QVERIFY(before > 0 && after > 0);
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer's own bookkeeping makes resident memory meaningless");
#endif
    // Generous for caches and allocator slack, yet a leak of 4 kB a cycle fails it.
    QVERIFY2(after - before < 12 * 1024, qPrintable(QStringLiteral("grew by %1 kB").arg(after - before)));
}

QTEST_MAIN(TestDashboardSoak)
#include "test_dashboard_soak.moc"
