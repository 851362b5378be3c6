// The dashboard program from start to end: one instance per user, the
// settings read, the engine on its device thread, the dashboard shown.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <string>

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
// kernel keeps on a file in the user's private folder, and the local server
// beside it that serves kvrns-cli.
class InstanceGuard {
public:
    enum class Claim {
        Owner,        // this instance runs and serves kvrns-cli
        AnotherRuns,  // another instance of this user runs
        Unserved,     // this instance runs, but cannot serve kvrns-cli: problem() says why
    };
    // `folder` empty: the user's private folder from the environment.
    explicit InstanceGuard(QString folder = {});
    ~InstanceGuard();
    Claim claim();
    const QString& problem() const { return problem_; }
    // The claimed instance's local server, which also serves kvrns-cli; null
    // unless claim() gave Owner.
    QLocalServer* server() const { return server_.get(); }
    QString socketPath() const { return folder_ + QStringLiteral("/dashboard.socket"); }
    QString alertSocketPath() const { return folder_ + QStringLiteral("/alerts.socket"); }
    // Listens again after the server closed itself (an accept that failed).
    bool listenAgain();
    // Gives the claim up before the program has finished ending, so a new
    // start is not taken for a second instance.
    void release();

private:
    QString folder_;
    QString problem_;
    int lock_ = -1;
    std::unique_ptr<QLocalServer> server_;
};

// kvrns --autostart on|off: writes or removes the user's autostart entry and
// says so; the process's exit status.
int setAutostartFromCommandLine(bool on);

// Runs the dashboard; returns the process's exit status.
int runDashboard(const GuiOptions& options);

}  // namespace kvrns::app
