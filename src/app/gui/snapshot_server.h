// The dashboard's side of the line kvrns-cli talks over while the dashboard
// owns the supply: the latest polling cycle on request, every cycle to the
// clients that subscribe, and fine-tune and rail-mode requests passed to
// the engine between two exchanges. It serves
// the single-instance check's own local server, where a connection that
// sends nothing is only the check of a second start.
#pragma once

#include <QObject>
#include <QPointer>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "app/owner/owner_protocol.h"
#include "protocol/engine_thread.h"
#include "settings/settings_store.h"

class QLocalServer;
class QLocalSocket;

namespace kvrns::dashboard {
class EngineBridge;
}

namespace kvrns::app {

class SnapshotServer : public QObject {
    Q_OBJECT
public:
    struct Setup {
        settings::SettingsStore& settings;
        std::filesystem::path settingsPath;  // where acknowledged changes are stored
        bool simulated = false;
        std::function<void()> showSettings;  // the dashboard shows a switched rail mode
        // A server listening anew after this one closed itself (Qt closes a
        // local server whose accept fails); null when it cannot.
        std::function<QLocalServer*()> listenAgain{};
    };
    SnapshotServer(QLocalServer& server, dashboard::EngineBridge& engine, Setup setup, QObject* parent = nullptr);

    // Requests waiting for a reading or for the supply's answer.
    std::size_t waiting() const { return waitingForReport_.size() + pendingChanges_.size(); }
    std::size_t subscribers() const;
    std::size_t clients() const;
    std::uint64_t latestCycle() const { return latest_ ? latest_->cycle : 0; }
    // The most any subscriber had waiting to be sent after a cycle.
    qint64 largestQueue() const { return largestQueue_; }

    // A subscriber with more than this not yet taken misses cycles until it
    // catches up; the sequence numbers tell it how many.
    static constexpr qint64 kMostQueuedBytes = 256 * 1024;

private:
    struct PendingChange {
        QPointer<QLocalSocket> socket;
        owner::Request request;
        settings::SettingsStore::FieldTexts before;  // a rail switch's fields, put back unless acknowledged
    };

    void accept();
    void watch(QLocalServer* server);
    void keepListening();
    void rememberSocket();
    bool socketStillThere() const;
    void drop(QLocalSocket* socket, const std::string& why);
    void readRequests(QLocalSocket* socket);
    void handle(QLocalSocket* socket, const owner::Request& request);
    void takeReport(const kvrns::TickReport& report);
    void takeOutcome(const kvrns::RequestOutcome& outcome);
    owner::ChangeOutcome store(const RequestOutcome& outcome, const PendingChange& change);
    static void send(QLocalSocket* socket, const std::string& line);

    QLocalServer* server_;
    unsigned long long socketInode_ = 0;  // the socket file this server listens on
    std::vector<QPointer<QLocalSocket>> clients_;
    dashboard::EngineBridge& engine_;
    Setup setup_;
    std::optional<owner::Snapshot> latest_;
    std::vector<QPointer<QLocalSocket>> waitingForReport_;
    std::vector<QPointer<QLocalSocket>> subscribers_;
    qint64 largestQueue_ = 0;
    std::deque<PendingChange> pendingChanges_;
};

}  // namespace kvrns::app
