// The dashboard's end of the command line's socket, driven through the
// event loop with a simulated supply on the real engine thread.
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

#include "app/gui/application.h"
#include "app/gui/snapshot_server.h"
#include "app/owner/owner_client.h"
#include "app/owner/owner_protocol.h"
#include "app/owner/private_folder.h"
#include "dashboard/engine_bridge.h"
#include "device/sim_supply.h"
#include "settings/settings.h"
#include "support/temp_dir.h"

using namespace kvrns;

// Each slot builds its own Rig, so no server, socket name or settings state carries over between
// tests.
class SnapshotServerTest : public QObject {
    Q_OBJECT

private:
    // Members initialise in declaration order. `engine`'s initialiser calls simulated(), which
    // sets `sim`, so `sim` and `store` must be declared before `engine`. `snapshots` is made in
    // the constructor body only after `server` listens.
    struct Rig {
        test::TempDir dir;
        std::filesystem::path settingsPath = dir.path() / "TALVORN.txt";
        settings::SettingsStore store;
        QLocalServer server;
        device::SimSupply* sim = nullptr;  // the engine's, for its fault switches
        dashboard::EngineBridge engine{simulated(), store, NumberLocale{}};
        int shown = 0;
        std::unique_ptr<app::SnapshotServer> snapshots;

        std::unique_ptr<device::SimSupply> simulated()
        {
            // A clock that always reads 0 and a callback that ignores its argument.
            auto supply = std::make_unique<device::SimSupply>([] { return 0.0; }, 1, [](double) {});
            sim = supply.get();
            return supply;
        }

        Rig()
        {
            // The process id in the name keeps concurrent test processes from sharing one socket.
            server.listen(QStringLiteral("kvrns-snapshot-test-%1").arg(QCoreApplication::applicationPid()));
            // The callback counts each time the snapshot server asks the dashboard to show
            // settings; tests read it as `shown`.
            snapshots = std::make_unique<app::SnapshotServer>(
                server, engine, app::SnapshotServer::Setup{store, settingsPath, true, [this] { ++shown; }});
        }
        // Waits up to a second for the connection; callers find out through later reads if it
        // failed.
        std::unique_ptr<QLocalSocket> client()
        {
            auto socket = std::make_unique<QLocalSocket>();
            socket->connectToServer(server.serverName());
            socket->waitForConnected(1000);
            return socket;
        }
        // Sends one Subscribe request and returns at once; from then on replies arrive without
        // being asked.
        std::unique_ptr<QLocalSocket> subscriber()
        {
            auto socket = client();
            socket->write((owner::encodeRequest({owner::RequestKind::Subscribe}) + "\n").c_str());
            socket->flush();
            return socket;
        }
    };

    // Writes one request line and waits up to 10 seconds for a whole reply line. It returns an
    // empty array on timeout, which reply() then fails to decode, so the test fails there.
    static QByteArray ask(QLocalSocket& socket, const QByteArray& line)
    {
        socket.write(line + "\n");
        socket.flush();
        if (!QTest::qWaitFor([&] { return socket.canReadLine(); }, 10000)) return {};
        return socket.readLine().trimmed();
    }
    // Decodes against the kind of request that was sent and logs the raw line with the decoder's
    // reason on failure, so a failed QVERIFY has context.
    static std::optional<owner::Reply> reply(const QByteArray& line, owner::RequestKind kind)
    {
        std::string problem;
        auto decoded = owner::decodeReply(line.toStdString(), kind, &problem);
        if (!decoded) qWarning("%s: %s", line.constData(), problem.c_str());
        return decoded;
    }

private slots:
    void aSnapshotWaitsForTheFirstCycle()
    {
        Rig rig;
        // The probe connects and leaves without a request, as a second start's check does; the
        // server must go on serving the next client.
        auto probe = rig.client();  // a second start's check: connects, says nothing
        probe->disconnectFromServer();
        auto socket = rig.client();
        // A default-built request is a snapshot request. The newline goes in a separate write, and
        // the server answers only once the line is complete.
        socket->write(owner::encodeRequest({}).c_str());
        socket->write("\n");
        socket->flush();
        QTRY_COMPARE(rig.snapshots->waiting(), std::size_t{1});
        // Before any cycle there is nothing to send, so the request is held (`waiting` is 1)
        // rather than answered.
        QVERIFY(!socket->canReadLine());

        rig.engine.tick();
        // The first tick completes cycle 1 and releases the held request.
        QTRY_VERIFY(socket->canReadLine());
        const auto first = reply(socket->readLine(), owner::RequestKind::Snapshot);
        QVERIFY(first && first->snapshot);
        QCOMPARE(first->snapshot->cycle, std::uint64_t{1});
        QVERIFY(first->snapshot->simulated);
        QVERIFY(first->snapshot->report.devicePresent);
        QCOMPARE(first->snapshot->report.telemetry.ratedPower, std::string("0650"));

        // Later requests get the latest cycle at once.
        const auto again = reply(ask(*socket, owner::encodeRequest({}).c_str()), owner::RequestKind::Snapshot);
        // No further tick happened, so the immediate answer still carries cycle 1.
        QVERIFY(again && again->snapshot);
        QCOMPARE(again->snapshot->cycle, std::uint64_t{1});
    }

    void aFineTuneIsStoredOnceAcknowledged()
    {
        Rig rig;
        auto socket = rig.client();
        // The reply must report the change as sent, acknowledged, in force with value 7, and
        // stored.
        const auto r = reply(ask(*socket, owner::encodeRequest({owner::RequestKind::Tune, 3, 7, 1}).c_str()),
                             owner::RequestKind::Tune);
        QVERIFY(r && r->change);
        QVERIFY(r->change->sent);
        QVERIFY(r->change->acknowledged);
        QCOMPARE(r->change->valueInForce, 7);
        QVERIFY(r->change->stored);
        QCOMPARE(rig.store.value(settings::TuneStep12V), std::string("7"));
        // The whole line is compared: only the eighteenth field becomes 7. The file did not exist
        // before, so storing created it.
        QCOMPARE(
            QString::fromStdString(test::readFile(rig.settingsPath)),
            QStringLiteral("0;22;22;35;35;22;22;35;35;3.9;6.1;13.8;3.75;5.70;13.10;5;5;7;3.30;5.00;12.00;1;0;0;\r\n"));
    }

    void aRailSwitchIsShownAndStored()
    {
        Rig rig;
        auto socket = rig.client();
        // Switching to rail mode 0 must be acknowledged and stored and shown once. Afterwards
        // Ocp12V1 reads 50 and the written line ends `;0;0;0;`.
        const auto r = reply(ask(*socket, owner::encodeRequest({owner::RequestKind::Rail, 0, 0, 0}).c_str()),
                             owner::RequestKind::Rail);
        QVERIFY(r && r->change && r->change->acknowledged && r->change->stored);
        QCOMPARE(rig.shown, 1);
        QCOMPARE(rig.store.railMode(), 0);
        QCOMPARE(rig.store.value(settings::Ocp12V1), std::string("50"));
        QVERIFY(test::readFile(rig.settingsPath).find(";0;0;0;\r\n") != std::string::npos);
    }

    // What the supply did not take is not kept: the settings go back as
    // they were, the dashboard shows them again, nothing is written.
    void aRailSwitchTheSupplyRefusesIsPutBack()
    {
        Rig rig;
        // A value changed beforehand, so the test can see the rollback restores it rather than a
        // default.
        rig.store.setValue(settings::WarnCur12V1, "33");
        // The fault switch on the simulated supply, reached through the pointer Rig keeps, makes
        // the supply refuse the switch below.
        QVERIFY(!rig.sim->applyOption("silent=26"));
        auto socket = rig.client();
        const auto r = reply(ask(*socket, owner::encodeRequest({owner::RequestKind::Rail, 0, 0, 0}).c_str()),
                             owner::RequestKind::Rail);
        QVERIFY(r && r->change);
        QVERIFY(!r->change->acknowledged);
        QVERIFY(r->change->keptBack);
        QVERIFY(!r->change->stored);
        // Mode, current limit and the earlier warning value are all as before the request.
        QCOMPARE(rig.store.railMode(), 1);
        QCOMPARE(rig.store.value(settings::RailMode), std::string("1"));
        QCOMPARE(rig.store.value(settings::Ocp12V1), std::string("35"));
        QCOMPARE(rig.store.value(settings::WarnCur12V1), std::string("33"));
        QCOMPARE(rig.shown, 2);  // the switch, then the settings as they were
        QVERIFY(!std::filesystem::exists(rig.settingsPath));
    }

    // A subscriber gets every cycle once and in order, the latest first.
    void subscribersGetEveryCycleOnce()
    {
        // The first subscriber joins before any cycle. The second joins after cycle 3 and is sent
        // the latest cycle at once, which `canReadLine` waits for before the fourth tick.
        Rig rig;
        auto first = rig.subscriber();
        QTRY_COMPARE(rig.snapshots->subscribers(), std::size_t{1});
        for (int i = 0; i < 3; ++i) {
            rig.engine.tick();
            QTRY_COMPARE(rig.snapshots->latestCycle(), std::uint64_t(i + 1));
        }
        auto second = rig.subscriber();
        QTRY_VERIFY(second->canReadLine());
        rig.engine.tick();

        // Reads up to `count` replies, waiting up to 5 seconds for each, and stops early on a line
        // that is not a snapshot.
        const auto cyclesOf = [](QLocalSocket& socket, std::size_t count) {
            std::vector<std::uint64_t> cycles;
            while (cycles.size() < count && QTest::qWaitFor([&] { return socket.canReadLine(); }, 5000)) {
                const auto r = reply(socket.readLine(), owner::RequestKind::Subscribe);
                if (!r || !r->snapshot) break;
                cycles.push_back(r->snapshot->cycle);
            }
            return cycles;
        };
        // The first subscriber sees all four cycles in order; the second sees cycle 3 on joining,
        // then 4.
        QCOMPARE(cyclesOf(*first, 4), (std::vector<std::uint64_t>{1, 2, 3, 4}));
        QCOMPARE(cyclesOf(*second, 2), (std::vector<std::uint64_t>{3, 4}));
        // Nothing beyond the four: no cycle is sent twice.
        QVERIFY(!first->canReadLine());
    }

    // A subscriber that does not read misses cycles, which their numbers
    // show; the dashboard holds no more than its bound for it.
    void aSubscriberThatDoesNotReadMissesCyclesVisibly()
    {
        Rig rig;
        auto slow = rig.subscriber();
        QTRY_COMPARE(rig.snapshots->subscribers(), std::size_t{1});
        TickReport report;
        report.kind = TickKind::Cycle;
        report.devicePresent = true;
        // The 2000 reports are emitted straight through the bridge's signal without the engine.
        // The client reads nothing meanwhile, so the server must drop cycles to stay within its
        // bound.
        for (std::uint64_t i = 1; i <= 2000; ++i) {
            report.sequence = i;
            emit rig.engine.tickReported(report);
        }
        // The largest queue may exceed kMostQueuedBytes by at most 4096 bytes.
        QVERIFY(rig.snapshots->largestQueue() <= app::SnapshotServer::kMostQueuedBytes + 4096);
        std::vector<std::uint64_t> cycles;
        // Drains replies until none arrives for 500 ms.
        while (QTest::qWaitFor([&] { return slow->canReadLine(); }, 500)) {
            const auto r = reply(slow->readLine(), owner::RequestKind::Subscribe);
            QVERIFY(r && r->snapshot);
            cycles.push_back(r->snapshot->cycle);
        }
        // More than 10 but fewer than 2000 cycles arrived, strictly increasing and starting at 1,
        // so dropped cycles show as gaps in the numbers.
        QVERIFY(cycles.size() > 10);
        QVERIFY(cycles.size() < 2000);
        QVERIFY(std::is_sorted(cycles.begin(), cycles.end()));
        QVERIFY(std::adjacent_find(cycles.begin(), cycles.end()) == cycles.end());
        QCOMPARE(cycles.front(), std::uint64_t{1});
    }

    void anUnwritableSettingsFileIsReported()
    {
        Rig rig;
        rig.settingsPath = rig.dir.path() / "missing" / "TALVORN.txt";
        // A fresh server replaces Rig's, with a settings path inside a folder that does not exist
        // and no show callback.
        rig.snapshots = std::make_unique<app::SnapshotServer>(
            rig.server, rig.engine, app::SnapshotServer::Setup{rig.store, rig.settingsPath, true, {}});
        auto socket = rig.client();
        const auto r = reply(ask(*socket, owner::encodeRequest({owner::RequestKind::Tune, 1, 4, 1}).c_str()),
                             owner::RequestKind::Tune);
        // The supply took the change, but storing failed, and the reply carries the reason.
        QVERIFY(r && r->change && r->change->acknowledged);
        QVERIFY(!r->change->stored);
        QVERIFY(!r->change->storeError.empty());
    }

    void badLinesAreRefused()
    {
        Rig rig;
        auto socket = rig.client();
        const auto nonsense = reply(ask(*socket, "nonsense"), owner::RequestKind::Snapshot);
        QVERIFY(nonsense && nonsense->error.find("not JSON") != std::string::npos);
        const auto unknown = reply(ask(*socket, R"({"request":"reboot"})"), owner::RequestKind::Snapshot);
        QVERIFY(unknown && unknown->error == "unknown request 'reboot'");

        // Bytes past kMaxLineBytes with no newline: the server answers with an error line and then
        // disconnects.
        socket->write(QByteArray(static_cast<int>(owner::kMaxLineBytes) + 10, 'x'));
        socket->flush();
        QTRY_VERIFY(socket->canReadLine());
        const auto tooLong = reply(socket->readLine(), owner::RequestKind::Snapshot);
        QVERIFY(tooLong && tooLong->error.find("longer than a line") != std::string::npos);
        QTRY_COMPARE(socket->state(), QLocalSocket::UnconnectedState);
    }

    void theCommandLineFindsTheSingleInstanceSocket()
    {
        test::TempDir runtime;
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.path().string()));
        const auto env = [](const char* name) { return std::getenv(name); };

        app::InstanceGuard first;
        QCOMPARE(first.claim(), app::InstanceGuard::Claim::Owner);
        QCOMPARE(first.server()->fullServerName().toStdString(), owner::dashboardSocketPath(env, owner::currentUid()));
        // The `kvrns` folder must be created with owner-only permissions.
        QCOMPARE(std::filesystem::status(runtime.path() / "kvrns").permissions() & std::filesystem::perms::all,
                 std::filesystem::perms::owner_all);

        // Serving the command line keeps the single-instance check working,
        // and the lock holds even when the socket file is gone.
        settings::SettingsStore store;
        dashboard::EngineBridge engine(std::make_unique<device::SimSupply>([] { return 0.0; }), store, NumberLocale{});
        // The last Setup member listens again and returns the server, or nullptr when that fails.
        app::SnapshotServer snapshots(*first.server(), engine,
                                      {store, runtime.path() / "TALVORN.txt", true, {}, [&first] {
                                           return first.listenAgain() ? first.server() : nullptr;
                                       }});
        const auto socketFile = runtime.path() / "kvrns" / "dashboard.socket";
        // With the socket file removed, a second guard still sees the first running, so the
        // single-instance lock does not depend on the file.
        std::filesystem::remove(socketFile);
        app::InstanceGuard second;
        QCOMPARE(second.claim(), app::InstanceGuard::Claim::AnotherRuns);

        // The next cycle sees the socket file gone and listens again.
        emit engine.tickReported(TickReport{});
        // The cycle emitted just before must have recreated the socket file, and a client can
        // connect through it.
        QVERIFY(std::filesystem::is_socket(socketFile));
        QLocalSocket reached;
        reached.connectToServer(QString::fromStdString(socketFile.string()));
        QVERIFY(reached.waitForConnected(1000));

        // Qt closes a local server whose accept fails (out of descriptors)
        // and removes its socket; the next cycle listens again.
        first.server()->close();
        // After the server was closed, the next cycle makes it listen again under the same name.
        emit engine.tickReported(TickReport{});
        QVERIFY(first.server() && first.server()->isListening());
        QLocalSocket client;
        client.connectToServer(first.server()->fullServerName());
        QVERIFY(client.waitForConnected(1000));
        qunsetenv("XDG_RUNTIME_DIR");
    }

    // A folder another user could enter, or a link someone put in its
    // place, is not trusted: the next candidate is used, and with none the
    // program does not start rather than run a second owner.
    void anUnsafeFolderIsNotUsed()
    {
        test::TempDir runtime;
        const auto folder = runtime.path() / "kvrns";
        std::filesystem::create_directory(folder);
        // Owner access plus execute for others, so other users may enter the folder.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
        // With this folder as the only candidate, the claim fails with a reason and no server.
        app::InstanceGuard open({folder.string()});
        QCOMPARE(open.claim(), app::InstanceGuard::Claim::NoPrivateFolder);
        QVERIFY2(open.problem().contains(QStringLiteral("may be entered by other users")), qPrintable(open.problem()));
        QVERIFY(!open.server());

        const auto elsewhere = runtime.path() / "elsewhere";
        std::filesystem::create_directory(elsewhere);
        std::filesystem::permissions(elsewhere, std::filesystem::perms::owner_all);
        // The link points to a folder with owner-only permissions, yet it is refused because it is
        // a link.
        std::filesystem::create_directory_symlink(elsewhere, runtime.path() / "linked");
        app::InstanceGuard linked({(runtime.path() / "linked").string()});
        QCOMPARE(linked.claim(), app::InstanceGuard::Claim::NoPrivateFolder);
        QVERIFY2(linked.problem().contains(QStringLiteral("symbolic link")), qPrintable(linked.problem()));

        // With a second place of the user's own, the program runs there and
        // says why it passed the first over.
        const std::string fallback = (runtime.path() / "fallback").string();
        // The first candidate is refused and the fallback is used; problem() still explains why
        // the first was passed over.
        app::InstanceGuard moved({folder.string(), fallback});
        QCOMPARE(moved.claim(), app::InstanceGuard::Claim::Owner);
        QCOMPARE(moved.folder().toStdString(), fallback);
        QVERIFY(moved.problem().contains(QStringLiteral("may be entered by other users")));
        // A listener in the open folder: the command line refuses to talk to it.
        QLocalServer squatter;
        // The client refuses to connect to a socket in a folder others may enter and reports why.
        QVERIFY(squatter.listen(QString::fromStdString((folder / "dashboard.socket").string())));
        std::string refusal;
        QVERIFY(!owner::DashboardClient::connect((folder / "dashboard.socket").string(), &refusal));
        QVERIFY2(refusal.find("may be entered by other users") != std::string::npos, refusal.c_str());
    }

    // Another user takes /tmp/kvrns-UID first: the dashboard moves to the
    // user's cache folder, and a second start sees the first there, even
    // once the squatter's folder is gone and the first place is free again.
    void anotherUsersFolderNeverLetsTwoRun()
    {
        // Only root can chown a folder to another user.
        if (::geteuid() != 0) QSKIP("needs root to give a folder to another user");
        test::TempDir runtime;
        const auto squatted = runtime.path() / "kvrns";
        std::filesystem::create_directory(squatted);
        std::filesystem::permissions(squatted, std::filesystem::perms::owner_all);
        QCOMPARE(::chown(squatted.c_str(), 65534, 65534), 0);
        const std::vector<std::string> places{squatted.string(), (runtime.path() / "cache-kvrns").string()};

        app::InstanceGuard first(places);
        // The squatted folder is passed over for the cache candidate, with the reason kept in
        // problem().
        QCOMPARE(first.claim(), app::InstanceGuard::Claim::Owner);
        QVERIFY2(first.problem().contains(QStringLiteral("belongs to another user")), qPrintable(first.problem()));
        app::InstanceGuard second(places);
        QCOMPARE(second.claim(), app::InstanceGuard::Claim::AnotherRuns);

        // Even with the squatted folder removed and the first place free, a new guard must still
        // find the running owner rather than claim the first place.
        std::filesystem::remove(squatted);
        app::InstanceGuard third(places);
        QCOMPARE(third.claim(), app::InstanceGuard::Claim::AnotherRuns);
    }

    // A bound on clients, and on the replies a client leaves unread.
    void clientsAreBounded()
    {
        Rig rig;
        std::vector<std::unique_ptr<QLocalSocket>> clients;
        // Fills the server to kMostClients; one more gets an error line and is disconnected.
        for (std::size_t i = 0; i < owner::kMostClients; ++i) clients.push_back(rig.client());
        QTRY_COMPARE(rig.snapshots->clients(), owner::kMostClients);
        auto oneTooMany = rig.client();
        QTRY_VERIFY(oneTooMany->canReadLine());
        const auto refused = reply(oneTooMany->readLine(), owner::RequestKind::Snapshot);
        QVERIFY(refused && refused->error.find("clients already") != std::string::npos);
        QTRY_COMPARE(oneTooMany->state(), QLocalSocket::UnconnectedState);
        // Destroying the sockets closes them, and the server's count must return to 0.
        clients.clear();
        QTRY_COMPARE(rig.snapshots->clients(), std::size_t{0});

        rig.engine.tick();
        QTRY_VERIFY(rig.snapshots->latestCycle() > 0);
        auto greedy = rig.client();
        // The small read buffer stops this client taking more than 4096 bytes, so unread replies
        // build up in the server.
        greedy->setReadBufferSize(4096);  // it reads nothing more: the replies stay with the dashboard
        const QByteArray request = QByteArray::fromStdString(owner::encodeRequest({}) + "\n");
        // Up to 20000 requests. Events are processed every 100 writes so the server reads them,
        // and the loop stops once the server has disconnected the client.
        for (int i = 0; i < 20000 && greedy->state() == QLocalSocket::ConnectedState; ++i) {
            greedy->write(request);
            greedy->flush();
            if (i % 100 == 0) QCoreApplication::processEvents();
        }
        // The server must drop the client within 20 seconds once its unread replies pass the
        // bound.
        QTRY_COMPARE_WITH_TIMEOUT(greedy->state(), QLocalSocket::UnconnectedState, 20000);
    }

    void theDashboardTakesRecord()
    {
        // `--record` accepts a separate value or an `=` value, and gives an error when no value
        // follows.
        const auto spaced = app::parseGuiOptions({"kvrns", "--record", "/tmp/a.script", "--device", "sim"});
        QVERIFY(spaced.error.isEmpty());
        QCOMPARE(spaced.record, QStringLiteral("/tmp/a.script"));
        QCOMPARE(app::parseGuiOptions({"kvrns", "--record=b.script"}).record, QStringLiteral("b.script"));
        QCOMPARE(app::parseGuiOptions({"kvrns", "--record"}).error, QStringLiteral("--record needs a value"));
    }
};

QTEST_MAIN(SnapshotServerTest)
#include "test_snapshot_server.moc"
