// The dashboard program from start to end: one instance per user, the
// settings read, the engine on its device thread, the dashboard shown.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

class QLocalServer;

namespace kvrns::app {

struct GuiOptions {
    QString device = QStringLiteral("auto");
    QString settings;                    // empty: the usual places
    QString record;                      // every exchange written here in the script format
    std::optional<std::string> history;  // --history FILE or off; the default file when not given
    std::optional<std::string> alerts;   // --alerts FILE or off; the default file when not given
    bool help = false;
    bool tray = false;              // --tray: start in the notification area, nothing else shown
    std::optional<bool> autostart;  // --autostart on|off: set, say so and end
    QString error;                  // a bad command line, said on standard error
};

GuiOptions parseGuiOptions(const QStringList& arguments);

// Holds the single-instance claim for as long as it lives: a lock the
// kernel keeps on a file in each of the user's private folders that can be
// had, and the local server in the first of them that serves kvrns-cli.
// Another user who takes /tmp/kvrns-UID first only moves it to the next
// folder; with none to be had the program does not start, since it could
// not tell whether it runs twice.
class InstanceGuard {
public:
    enum class Claim {
        Owner,           // this instance runs and serves kvrns-cli
        AnotherRuns,     // another instance of this user runs
        Unserved,        // this instance runs, but cannot serve kvrns-cli: problem() says why
        NoPrivateFolder  // no folder of the user's own to hold the lock: problem() says why
    };
    // `folders` empty: the candidates from the environment (private_folder.h).
    explicit InstanceGuard(std::vector<std::string> folders = {});
    ~InstanceGuard();
    Claim claim();
    // Why a folder was passed over, or why the claim failed; empty when all went as usual.
    const QString& problem() const { return problem_; }
    // The claimed instance's local server, which also serves kvrns-cli; null
    // unless claim() gave Owner.
    QLocalServer* server() const { return server_.get(); }
    // The folder in use: the first that could be had.
    const QString& folder() const { return folder_; }
    QString socketPath() const { return lineAddress("dashboard.socket"); }
    QString alertSocketPath() const { return lineAddress("alerts.socket"); }
    // Listens again after the server closed itself (an accept that failed).
    bool listenAgain();
    // Gives the claim up before the program has finished ending, so a new
    // start is not taken for a second instance.
    void release();

private:
    QString lineAddress(const char* name) const;

    std::vector<std::string> candidates_;
    QString folder_;
    QString problem_;
    std::vector<std::unique_ptr<platform::FileLock>> locks_;
    std::unique_ptr<QLocalServer> server_;
};

// kvrns --autostart on|off: writes or removes the user's autostart entry and
// says so; the process's exit status.
int setAutostartFromCommandLine(bool on);

// Runs the dashboard; returns the process's exit status.
int runDashboard(const GuiOptions& options);

}  // namespace kvrns::app
