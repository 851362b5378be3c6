// Publishing one cycle to the command-line clients subscribed to the
// dashboard: encoding it once and writing it to each, until every client
// has its line.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <memory>
#include <vector>

#include "app/gui/snapshot_server.h"
#include "app/owner/owner_protocol.h"
#include "dashboard/engine_bridge.h"
#include "device/sim_supply.h"

namespace kvrns {
namespace {

// Each iteration publishes one cycle report and times it until every one of the state.range(0)
// subscribed clients has read its line, so the Arg(1) and Arg(10) runs show how the cost grows
// with the number of clients.
void BM_publishCycleToSubscribers(benchmark::State& state)
{
    const int subscribers = static_cast<int>(state.range(0));
    settings::SettingsStore store;
    QLocalServer server;
    // The process id in the server name keeps two bench runs at once from listening on the same
    // name.
    server.listen(QStringLiteral("kvrns-bench-publish-%1").arg(QCoreApplication::applicationPid()));
    dashboard::EngineBridge engine(std::make_unique<device::SimSupply>(), store, NumberLocale{});
    app::SnapshotServer snapshots(server, engine, {store, "/nonexistent/TALVORN.txt", true, {}});

    std::vector<std::unique_ptr<QLocalSocket>> clients;
    for (int i = 0; i < subscribers; ++i) {
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(server.serverName());
        socket->waitForConnected(1000);
        // Each client subscribes by sending one encoded Subscribe request ended by a newline.
        socket->write((owner::encodeRequest({owner::RequestKind::Subscribe}) + "\n").c_str());
        socket->flush();
        clients.push_back(std::move(socket));
    }
    while (snapshots.subscribers() < static_cast<std::size_t>(subscribers)) QCoreApplication::processEvents();

    TickReport report;
    report.kind = TickKind::Cycle;
    report.devicePresent = true;
    report.readingsAnswered = 14;
    // Every field is marked present, so each published line carries a full cycle.
    report.present.set();
    for (auto _ : state) {
        // Each emitted report carries a new sequence number.
        ++report.sequence;
        emit engine.tickReported(report);
        // Waiting on each client until a whole line is readable makes the timing cover delivery to
        // all of them, not just the emit.
        for (auto& client : clients) {
            while (!client->canReadLine()) client->waitForReadyRead(100);
            benchmark::DoNotOptimize(client->readLine());
        }
    }
    // Each iteration delivers one line to each subscriber, so the item rate is per delivered line.
    state.SetItemsProcessed(state.iterations() * subscribers);
}
BENCHMARK(BM_publishCycleToSubscribers)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kvrns

int main(int argc, char** argv)
{
    // The application object has to exist before the benchmarks run, because they rely on the Qt
    // event loop through processEvents and the local sockets.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
