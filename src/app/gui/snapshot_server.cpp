#include "app/gui/snapshot_server.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <algorithm>

#include "app/owner/private_folder.h"
#include "dashboard/engine_bridge.h"
#include "platform/local_line.h"
#include "settings/settings.h"
#include "warnings/warning_points.h"

namespace kvrns::app {
namespace {

// More changes than this waiting for the supply is a client gone wrong.
constexpr std::size_t kMostPendingChanges = 16;

bool matches(const owner::Request& request, const RequestOutcome& outcome)
{
    if (const auto* tune = std::get_if<FineTuneRequest>(&outcome.request))
        return request.kind == owner::RequestKind::Tune && request.usbAdj == tune->usbAdj && request.step == tune->step;
    return request.kind == owner::RequestKind::Rail;
}

using Sockets = std::vector<QPointer<QLocalSocket>>;

// Sockets that have disconnected are deleted; their pointers turn null.
std::size_t connected(const Sockets& sockets)
{
    return static_cast<std::size_t>(
        std::count_if(sockets.begin(), sockets.end(), [](const auto& s) { return !s.isNull(); }));
}
void forgetGone(Sockets& sockets)
{
    std::erase_if(sockets, [](const auto& s) { return s.isNull(); });
}

}  // namespace

SnapshotServer::SnapshotServer(QLocalServer& server, dashboard::EngineBridge& engine, Setup setup, QObject* parent)
    : QObject(parent), server_(&server), engine_(engine), setup_(std::move(setup))
{
    watch(server_);
    rememberSocket();
    connect(&engine_, &dashboard::EngineBridge::tickReported, this, &SnapshotServer::takeReport);
    connect(&engine_, &dashboard::EngineBridge::requestDone, this, &SnapshotServer::takeOutcome);
    accept();  // any that came before this server was set up
}

void SnapshotServer::watch(QLocalServer* server)
{
    connect(server, &QLocalServer::newConnection, this, &SnapshotServer::accept);
}

void SnapshotServer::keepListening()
{
    if (!server_ || !setup_.listenAgain) return;
    // A /tmp cleaner may delete the socket file under a server that goes on
    // listening where nobody can reach it.
    if (server_->isListening() && socketStillThere()) return;
    // No socket of ours is removed for good: we hold the instance lock, so
    // the name is ours to take again.
    server_->close();
    server_ = setup_.listenAgain();
    if (server_) watch(server_);
    rememberSocket();
}

void SnapshotServer::rememberSocket()
{
    socketInode_ = server_ ? platform::lineIdentity(server_->fullServerName().toStdString()) : 0;
}

bool SnapshotServer::socketStillThere() const
{
    return socketInode_ != 0 && platform::lineIdentity(server_->fullServerName().toStdString()) == socketInode_;
}

std::size_t SnapshotServer::clients() const
{
    return connected(clients_);
}

void SnapshotServer::drop(QLocalSocket* socket, const std::string& why)
{
    const std::string line = owner::encodeError(why) + "\n";
    socket->write(line.data(), static_cast<qint64>(line.size()));
    socket->flush();
    socket->disconnectFromServer();
    socket->deleteLater();
}

void SnapshotServer::accept()
{
    while (server_) {
        QLocalSocket* socket = server_->nextPendingConnection();
        if (!socket) break;
        if (socket->state() != QLocalSocket::ConnectedState && socket->bytesAvailable() == 0) {
            socket->deleteLater();  // a client long gone
            continue;
        }
        if (!platform::peerIsThisUser(static_cast<std::intptr_t>(socket->socketDescriptor()))) {
            socket->abort();  // another user's process: not a word to it
            socket->deleteLater();
            continue;
        }
        forgetGone(clients_);
        if (clients_.size() >= owner::kMostClients) {
            drop(socket, "the dashboard serves " + std::to_string(owner::kMostClients) + " clients already");
            continue;
        }
        clients_.emplace_back(socket);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequests(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A request may have arrived while the intro notice held the start.
        readRequests(socket);
    }
}

void SnapshotServer::readRequests(QLocalSocket* socket)
{
    const auto tooLong = [&] {
        send(socket, owner::encodeError("the request is longer than a line may be"));
        socket->disconnectFromServer();
    };
    while (socket->state() == QLocalSocket::ConnectedState) {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > static_cast<qint64>(owner::kMaxLineBytes)) tooLong();
            return;
        }
        const QByteArray raw = socket->readLine(static_cast<qint64>(owner::kMaxLineBytes) + 2);
        if (!raw.endsWith('\n')) return tooLong();
        const QByteArray line = raw.trimmed();
        const auto decoded = owner::decodeRequest(std::string_view(line.constData(), static_cast<size_t>(line.size())));
        if (const auto* error = std::get_if<std::string>(&decoded))
            send(socket, owner::encodeError(*error));
        else
            handle(socket, std::get<owner::Request>(decoded));
    }
}

std::size_t SnapshotServer::subscribers() const
{
    return connected(subscribers_);
}

void SnapshotServer::handle(QLocalSocket* socket, const owner::Request& request)
{
    if (request.kind == owner::RequestKind::Subscribe) {
        forgetGone(subscribers_);
        if (std::find(subscribers_.begin(), subscribers_.end(), socket) == subscribers_.end())
            subscribers_.emplace_back(socket);
        if (latest_) send(socket, owner::encodeSnapshot(*latest_));
        return;
    }
    if (request.kind == owner::RequestKind::Snapshot) {
        if (latest_)
            send(socket, owner::encodeSnapshot(*latest_));
        else
            waitingForReport_.emplace_back(socket);  // the first cycle is under way
        return;
    }
    if (pendingChanges_.size() >= kMostPendingChanges) {
        send(socket, owner::encodeError("too many requests are waiting for the supply"));
        return;
    }
    if (request.kind == owner::RequestKind::Tune) {
        pendingChanges_.push_back({socket, request, {}});
        engine_.fineTune(request.usbAdj, request.step);
        return;
    }
    // As the lever does: the new mode's settings first, then the frame; but
    // what the supply does not take is put back.
    pendingChanges_.push_back({socket, request,
                               setup_.settings.fields({settings::Ocp12V1, settings::WarnCur12V1, settings::WarnCur12V2,
                                                       settings::RailMode})});
    warnings::applyRailMode(setup_.settings, request.railMode);
    if (setup_.showSettings) setup_.showSettings();
    engine_.switchRailMode();
}

void SnapshotServer::takeReport(const TickReport& report)
{
    keepListening();
    latest_ = owner::Snapshot{report.sequence, setup_.simulated, report};
    forgetGone(subscribers_);
    // Written as a line only for someone to read it: most cycles nobody is.
    const bool anyWaiting = std::any_of(waitingForReport_.begin(), waitingForReport_.end(),
                                        [](const auto& socket) { return bool(socket); });
    if (!anyWaiting && subscribers_.empty()) {
        waitingForReport_.clear();
        return;
    }
    const std::string line = owner::encodeSnapshot(*latest_);
    for (const auto& socket : waitingForReport_)
        if (socket) send(socket, line);
    waitingForReport_.clear();
    for (const auto& socket : subscribers_) {
        if (socket->bytesToWrite() <= kMostQueuedBytes) send(socket, line);
        largestQueue_ = std::max(largestQueue_, socket->bytesToWrite());
    }
}

void SnapshotServer::takeOutcome(const RequestOutcome& outcome)
{
    const auto found = std::find_if(pendingChanges_.begin(), pendingChanges_.end(),
                                    [&](const PendingChange& p) { return matches(p.request, outcome); });
    if (found == pendingChanges_.end()) return;  // the dashboard's own arrows or lever
    const PendingChange pending = *found;
    pendingChanges_.erase(found);
    const owner::ChangeOutcome change = store(outcome, pending);
    if (pending.socket) send(pending.socket, owner::encodeChange(change));
}

owner::ChangeOutcome SnapshotServer::store(const RequestOutcome& outcome, const PendingChange& pending)
{
    const AckOutcome& ack = outcome.ack;
    owner::ChangeOutcome change{ack.sent, ack.acknowledged, ack.valueInForce, false, setup_.settingsPath.string(), {}};
    if (!ack.acknowledged) {
        // The command line promises that nothing changes when the supply
        // did not take it: the dashboard must not keep, show or later store
        // a mode the supply does not run.
        if (!pending.before.empty()) {
            setup_.settings.restore(pending.before);
            if (setup_.showSettings) setup_.showSettings();
            change.keptBack = true;
        }
        return change;
    }
    // The command line promises a stored change; the dashboard's own
    // arrows leave that to its close button.
    std::string error;
    const WriteStatus status = settings::writeSettingsFile(setup_.settingsPath, setup_.settings.values(), &error);
    change.stored = status == WriteStatus::Ok;
    if (!change.stored)
        change.storeError = status == WriteStatus::AccessDenied ? std::string(settings::kFailureMessage) : error;
    return change;
}

void SnapshotServer::send(QLocalSocket* socket, const std::string& line)
{
    // A client that asks and never reads would have the dashboard hold its
    // replies without end: past the bound it is dropped.
    if (socket->bytesToWrite() > static_cast<qint64>(owner::kMostUnreadBytes)) {
        socket->abort();
        return;
    }
    socket->write(line.data(), static_cast<qint64>(line.size()));
    socket->write("\n", 1);
    socket->flush();
}

}  // namespace kvrns::app
