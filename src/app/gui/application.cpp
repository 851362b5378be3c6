/*
 * Starts the dashboard and runs it until it quits. The program first claims a single instance
 * through lock files in private folders and a local socket. It then loads the settings, showing
 * the intro notice first, and opens the device backend, the history choice, the optional trace,
 * the MQTT publisher and the alert guardian. After that it builds the engine, the window and the
 * shell, and the servers that kvrns-cli talks to. The engine's per-cycle callback runs on the
 * device thread and feeds history, alerts and MQTT. Work that must touch widgets is queued to this
 * thread through `invokeMethod` on the `callbacks` object or `qApp`. Teardown order matters: the
 * snapshot server, the alert line and the instance's lock and socket go before the objects below
 * them are destroyed.
 */
#include "app/gui/application.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QIcon>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLocale>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <cstdlib>
#include <iostream>

#include "alerts/alert_line.h"
#include "alerts/guardian_service.h"
#include "app/gui/autostart.h"
#include "app/gui/intro_window.h"
#include "app/gui/shell.h"
#include "app/gui/snapshot_server.h"
#include "app/owner/private_folder.h"
#include "chrome/accessible.h"
#if KVRNS_WITH_MQTT
#include "history/energy_reader.h"
#include "mqtt/mqtt_config.h"
#include "mqtt/publisher.h"
#include "platform/sockets.h"
#endif
#include "chrome/messages.h"
#include "dashboard/dashboard_window.h"
#include "dashboard/engine_bridge.h"
#include "device/device_source.h"
#include "device/trace_recorder.h"
#include "history/history_recorder.h"
#include "platform/folders.h"
#include "platform/local_line.h"
#include "settings/settings.h"
#include "warnings/warning_windows.h"

namespace kvrns::app {

// Skips index 0, the program name, and takes `--opt=value` or `--opt value`. The first bad
// argument stops parsing and returns with `error` set. For example, `--device=script:x` splits at
// the first '=' into "--device" and "script:x".
GuiOptions parseGuiOptions(const QStringList& arguments)
{
    GuiOptions options;
    for (int i = 1; i < arguments.size(); ++i) {
        QString arg = arguments[i];
        QString value;
        bool hasValue = false;
        // `eq > 0` alone would also match a short option holding '='; the `--` test keeps `-h=...`
        // out of the split, so it falls to "unknown argument".
        if (const int eq = arg.indexOf('='); arg.startsWith(QLatin1String("--")) && eq > 0) {
            value = arg.mid(eq + 1);
            arg = arg.left(eq);
            hasValue = true;
        }
        if (arg == QLatin1String("--device") || arg == QLatin1String("--settings") ||
            arg == QLatin1String("--record") || arg == QLatin1String("--history") || arg == QLatin1String("--alerts")) {
            if (!hasValue) {
                // A value option given last with nothing after it is an error rather than an empty
                // value.
                if (i + 1 >= arguments.size()) {
                    options.error = arg + QStringLiteral(" needs a value");
                    return options;
                }
                value = arguments[++i];
            }
            // The ternary below yields a reference to one of three QString members, which is then
            // assigned once.
            if (arg == QLatin1String("--history"))
                options.history = value.toStdString();
            else if (arg == QLatin1String("--alerts"))
                options.alerts = value.toStdString();
            else
                (arg == QLatin1String("--device")     ? options.device
                 : arg == QLatin1String("--settings") ? options.settings
                                                      : options.record) = value;
        } else if (arg == QLatin1String("--autostart")) {
            // Without '=', the next argument is taken whatever it is. So `--autostart --tray`
            // fails naming "--tray", and a trailing `--autostart` fails with an empty value.
            if (!hasValue && i + 1 < arguments.size()) value = arguments[++i];
            if (value != QLatin1String("on") && value != QLatin1String("off")) {
                options.error = QStringLiteral("--autostart takes on or off, not '%1'").arg(value);
                return options;
            }
            options.autostart = value == QLatin1String("on");
        } else if (arg == QLatin1String("--tray") && !hasValue) {
            options.tray = true;
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            options.help = true;
        } else {
            options.error = QStringLiteral("unknown argument '%1'").arg(arguments[i]);
            return options;
        }
    }
    return options;
}

// An empty list means the candidate folders come from the environment and the current uid;
// otherwise the given folders are used as they are.
InstanceGuard::InstanceGuard(std::vector<std::string> folders)
    : candidates_(folders.empty() ? owner::privateFolderCandidates([](const char* name) { return std::getenv(name); },
                                                                   owner::currentUid())
                                  : std::move(folders))
{
}

InstanceGuard::~InstanceGuard()
{
    release();
}

// The socket server goes first, then the locks. Clearing `locks_` closes their files, which is
// what frees each lock.
void InstanceGuard::release()
{
    server_.reset();
    locks_.clear();  // the lock goes with the file's handle
}

// Owner means locks are taken and the socket is listening. Unserved means locks are taken but
// there is no socket. AnotherRuns means some folder's lock is held elsewhere. NoPrivateFolder
// means no usable folder or no lock at all. `problem_` keeps the folders that were passed over
// even on success.
InstanceGuard::Claim InstanceGuard::claim()
{
    std::string passedOver;
    const std::vector<std::string> usable = owner::usablePrivateFolders(candidates_, owner::currentUid(), &passedOver);
    problem_ = QString::fromStdString(passedOver);
    if (usable.empty()) return Claim::NoPrivateFolder;
    // A lock in every folder that can be had: an instance started while
    // another user held the first folder is seen from every later start.
    for (const std::string& folder : usable) {
        bool held = false;
        std::string why;
        auto lock = owner::takeInstanceLock(folder + "/dashboard.lock", &held, &why);
        // Locks already taken in earlier folders are dropped, so a losing start leaves nothing
        // held behind.
        if (held) {
            release();
            return Claim::AnotherRuns;
        }
        // A lock that failed without being held elsewhere is skipped; only when every folder fails
        // does the claim give up.
        if (lock) locks_.push_back(std::move(lock));
    }
    if (locks_.empty()) {
        problem_ = QStringLiteral("no lock could be taken in %1").arg(QString::fromStdString(usable.front()));
        return Claim::NoPrivateFolder;
    }
    // The socket goes in the first usable folder, whichever folders actually gave a lock.
    folder_ = QString::fromStdString(usable.front());
    // Holding the lock, a socket file there is one a crashed instance left.
    return listenAgain() ? Claim::Owner : Claim::Unserved;
}

QString InstanceGuard::lineAddress(const char* name) const
{
    return QString::fromStdString(platform::lineAddress(folder_.toStdString(), name));
}

// Also used through SnapshotServer's setup to listen afresh. It removes any socket file left at
// the path, allows only this user and bounds pending connections. On failure it records why and
// leaves `server_` null.
bool InstanceGuard::listenAgain()
{
    QLocalServer::removeServer(socketPath());
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->setMaxPendingConnections(static_cast<int>(owner::kMostClients));
    if (server_->listen(socketPath())) return true;
    problem_ = socketPath() + QStringLiteral(": ") + server_->errorString();
    server_.reset();
    return false;
}

namespace {

void refuse(const QString& text)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("TALVORN"), text, QMessageBox::Ok);
    box.exec();
}

NumberLocale userLocale()
{
    const QString point = QLocale::system().decimalPoint();
    // `toLatin1()` gives 0 for a character outside Latin-1, so such a decimal point, or an empty
    // one, falls back to '.'. A German system gives ','.
    return NumberLocale{point.isEmpty() ? '.' : point.at(0).toLatin1() ? point.at(0).toLatin1() : '.'};
}

void substituteDesignFonts()
{
    // The skin was laid out with these; where they are missing, take the
    // metric-compatible free fonts so texts keep their places.
    QFont::insertSubstitutions(QStringLiteral("Arial"), {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")});
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(QStringLiteral("Segoe UI Symbol"),
                               {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
}

// The intro notice, unless the user asked not to see it: it reads the file
// by its own rules and is the only way on to the dashboard. False when the
// file cannot be read (the user has been told).
bool showIntroNotice(const std::filesystem::path& settingsPath)
{
    // Read with '.' as the decimal point whatever the user's locale; the caller rereads the file
    // with the real locale afterwards.
    auto read = settings::readSettingsFile(settingsPath, NumberLocale{'.'});
    if (!read.values) {
        std::cerr << "kvrns: " << settingsPath.string() << ": " << read.detail << '\n';
        refuse(QString::fromUtf8(settings::kFailureMessage.data(), static_cast<int>(settings::kFailureMessage.size())));
        return false;
    }
    // 1 means the user asked not to see the notice again.
    if (settings::introFlagOf(*read.values) == 1) return true;
    IntroWindow intro(std::move(*read.values), settingsPath);
    // A local event loop blocks here until the notice finishes, before any dashboard object
    // exists.
    QEventLoop waiting;
    QObject::connect(&intro, &IntroWindow::finished, &waiting, &QEventLoop::quit);
    intro.show();
    waiting.exec();
    return true;
}

void sayOnTerminal(const std::string& line)
{
    // From the guard's threads: one whole line at a time.
    std::cerr << ("kvrns: " + line + "\n") << std::flush;
}

// The rules (none with --alerts off, whose resume is still heard), errors
// told on the terminal and in a notice.
std::unique_ptr<alerts::GuardianService> makeGuardian(const GuiOptions& options, NumberLocale locale,
                                                      alerts::GuardianService::Hooks hooks)
{
    // Rules with errors are told, one notice each; the service is still built with the rules that
    // remain.
    alerts::RuleSet rules = alerts::rulesFromOption(options.alerts, [](const char* name) { return std::getenv(name); });
    for (const std::string& error : rules.errors) {
        sayOnTerminal(error);
        chrome::showNotice(QString::fromStdString("The alert rules have an error; the others apply.\n" + error));
    }
    return std::make_unique<alerts::GuardianService>(std::move(rules), locale, std::move(hooks));
}

}  // namespace

// Returns the process exit status. The entry points at this executable's own path.
int setAutostartFromCommandLine(bool on)
{
    const auto file = autostartFile([](const char* name) { return std::getenv(name); });
    if (!file) {
        std::cerr << "kvrns: there is no autostart folder: "
                  << platform::configFolder([](const char* name) { return std::getenv(name); }).problem << '\n';
        return EXIT_FAILURE;
    }
    std::string problem;
    if (!setAutostart(on, *file, QCoreApplication::applicationFilePath().toStdString(), &problem)) {
        std::cerr << "kvrns: " << problem << '\n';
        return EXIT_FAILURE;
    }
    std::cout << (on ? "KVRNS now starts in the notification area with the desktop (" + file->string() + ")\n"
                     : std::string("KVRNS no longer starts with the desktop\n"));
    return EXIT_SUCCESS;
}

namespace {

// Told on the terminal and in a notice that covers no window; from any thread.
void tellLater(const std::string& message)
{
    // Queued on `qApp` so the notice is made on the GUI thread even when the history recorder or
    // the MQTT publisher call from their threads. The message is copied into the lambda.
    QMetaObject::invokeMethod(
        qApp,
        [message] {
            std::cerr << "kvrns: " << message << '\n';
            chrome::showNotice(QString::fromStdString(message));
        },
        Qt::QueuedConnection);
}

#if KVRNS_WITH_MQTT
// The publisher mqtt.toml asks for; none without the file, or when it is
// wrong (said once: the dashboard runs without MQTT).
std::unique_ptr<mqtt::Publisher> startMqtt()
{
    // No config file, or a read that gives neither a config nor an error, means no MQTT without a
    // word.
    const auto file = mqtt::defaultConfigFile([](const char* name) { return std::getenv(name); });
    if (!file) return nullptr;
    const mqtt::ConfigRead read = mqtt::readConfigFile(*file);
    if (!read.config) {
        if (!read.error.empty()) tellLater("no MQTT: " + read.error);
        return nullptr;
    }
    std::string error;
    auto publisher = mqtt::Publisher::start(
        read.config->broker, mqtt::supplyOn(platform::hostName(), "TALVORN QUORLANE", KVRNS_VERSION),
        read.config->topics, [](const std::string& message) { tellLater(message); }, &error);
    if (!publisher) tellLater("no MQTT: " + error);
    return publisher;
}
#endif

}  // namespace

// Returns the exit status of the Qt event loop, or EXIT_SUCCESS for a second start, or
// EXIT_FAILURE after telling why it could not start.
int runDashboard(const GuiOptions& options)
{
    substituteDesignFonts();
    platform::raiseOpenFileLimit();
    // Taskbars and window switchers show it for every window of the program.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/icons/kvrns.png")));
    chrome::installAccessibleInterfaces();
    InstanceGuard instance;
    const InstanceGuard::Claim claim = instance.claim();
    if (claim == InstanceGuard::Claim::AnotherRuns) return EXIT_SUCCESS;  // a second start ends silently
    if (claim == InstanceGuard::Claim::NoPrivateFolder) {
        const QString text = QStringLiteral("KVRNS cannot make sure it runs only once, so it does not start: %1")
                                 .arg(instance.problem());
        std::cerr << "kvrns: " << text.toStdString() << '\n';
        refuse(text);
        return EXIT_FAILURE;
    }
    // A non-empty problem here lists folders that were passed over for the one used.
    if (!instance.problem().isEmpty())
        std::cerr << "kvrns: " << instance.problem().toStdString() << "; using " << instance.folder().toStdString()
                  << " instead\n";

    const NumberLocale locale = userLocale();
    const auto location = settings::locateSettings(
        options.settings.isEmpty() ? std::nullopt
                                   : std::optional<std::filesystem::path>(options.settings.toStdString()),
        QCoreApplication::applicationDirPath().toStdString(), [](const char* name) { return std::getenv(name); });
    // On success the intro may run, and then the file is read again with the user's locale. In
    // tray mode the intro is skipped but the reread still happens. A failure of either read
    // reaches the check below.
    auto loaded = settings::loadSettings(location, locale);
    if (loaded.values) {
        // The intro notice comes first; the dashboard reads the settings
        // afresh after it, as the notice may have changed them.
        if (!options.tray && !showIntroNotice(location.path)) return EXIT_FAILURE;
        loaded = settings::readSettingsFile(location.path, locale);
    }
    if (!loaded.values) {
        std::cerr << "kvrns: " << location.path.string() << ": " << loaded.detail << '\n';
        refuse(QString::fromUtf8(settings::kFailureMessage.data(), static_cast<int>(settings::kFailureMessage.size())));
        return EXIT_FAILURE;
    }

    auto opened = device::makeBackend(options.device.toStdString());
    if (!opened.backend) {
        std::cerr << "kvrns: " << opened.error << '\n';
        refuse(QString::fromStdString(opened.error));
        return EXIT_FAILURE;
    }

    const history::HistoryChoice historyChoice =
        history::historyFileFrom(options.history, [](const char* name) { return std::getenv(name); });
    if (!historyChoice.note.empty()) std::cerr << "kvrns: " << historyChoice.note << '\n';
    if (!historyChoice.error.empty()) {
        std::cerr << "kvrns: " << historyChoice.error << '\n';
        refuse(QString::fromStdString(historyChoice.error));
        return EXIT_FAILURE;
    }

    std::unique_ptr<device::TraceRecorder> recorder;  // outlives the engine that feeds it
    if (!options.record.isEmpty()) {
        std::string error;
        // Paths the trace must not be written over: the settings file, a `script:` device's file
        // and the history file.
        std::vector<std::filesystem::path> inUse{location.path};
        if (options.device.startsWith(QLatin1String("script:")))
            inUse.emplace_back(options.device.mid(7).toStdString());
        if (historyChoice.file) inUse.push_back(*historyChoice.file);
        recorder = device::TraceRecorder::create(options.record.toStdString(), &error, inUse);
        if (!recorder) {
            std::cerr << "kvrns: " << error << '\n';
            refuse(QString::fromStdString(error));
            return EXIT_FAILURE;
        }
    }

    // Written on the device thread, after each cycle; a file that cannot be
    // written is said once and the readings go on.
    std::unique_ptr<history::HistoryRecorder> historyRecorder;
    if (historyChoice.file)
        historyRecorder =
            std::make_unique<history::HistoryRecorder>(*historyChoice.file, locale, tellLater);  // once per problem

#if KVRNS_WITH_MQTT
    // Home Assistant through MQTT when mqtt.toml names a broker: published
    // from the device thread after each cycle, never waiting on the broker.
    std::unique_ptr<mqtt::Publisher> mqttPublisher = startMqtt();
    history::EnergyReader energySinceReset(historyChoice.file);
#endif

    // The alert rules run on the device thread after each cycle; their
    // notifications, commands and power-off never wait on it.
    dashboard::EngineBridge* enginePointer = nullptr;
    // Lives on this thread; lambdas queued with it as their context run here even when they are
    // posted from the device thread or the guardian's.
    QObject callbacks;                    // delivers the bus's calls to this thread
    bool resumeDeliveryWatched = false;   // the first delivery after a resume, told when it fails
    std::function<void()> openDashboard;  // once the shell exists
    // May be called from any thread; the work is queued. It arms the watch on the next delivery
    // and, once the engine exists, calls its `clearSetVolNum`.
    const auto resumed = [&] {
        QMetaObject::invokeMethod(&callbacks, [&] {
            std::cerr << "kvrns: resumed from sleep: the stored fine-tune steps and rail mode go to the supply again\n";
            resumeDeliveryWatched = true;
            if (enginePointer) enginePointer->clearSetVolNum();
        });
    };
    std::function<void(const alerts::Notice&)> showNotice;  // once the shell exists
    // Built before the engine and the shell. Its hooks capture `openDashboard` and `showNotice` by
    // reference; these stay empty until the shell exists, so calls made earlier are dropped.
    const auto guard = makeGuardian(options, locale,
                                    {sayOnTerminal,
                                     [&] {
                                         if (openDashboard) openDashboard();
                                     },
                                     resumed,
                                     [&](const std::string&, const alerts::Notice& notice) {
                                         if (showNotice) showNotice(notice);
                                     }});

    settings::SettingsStore store(std::move(*loaded.values));
    // The callback runs on the device thread after each cycle, recording history, then ticking the
    // guardian, then publishing to MQTT.
    dashboard::EngineBridge engine(
        std::move(opened.backend), store, locale, nullptr, recorder ? recorder->observer() : device::ExchangeObserver{},
        [&](const TickReport& report) {
            if (historyRecorder) historyRecorder->record(report);
            guard->guardian().tick(report);
#if KVRNS_WITH_MQTT
            if (mqttPublisher) mqttPublisher->cycle(report, energySinceReset.kWh(report.finishedAtMs), locale);
#endif
        });
    // Set only now, so a resume that comes before this point skips the engine call.
    enginePointer = &engine;
    // Only the first delivered report after a resume counts. If that report still shows delivery
    // pending, the user is told once; later cycles resend without a notice.
    QObject::connect(&engine, &dashboard::EngineBridge::tickReported, &callbacks, [&](const TickReport& report) {
        if (!resumeDeliveryWatched || !report.delivered) return;
        resumeDeliveryWatched = false;
        if (!report.deliveryPending) return;
        const QString text = QStringLiteral(
            "After the resume the supply did not acknowledge the stored fine-tune "
            "steps and rail mode; they are sent again every cycle until it does.");
        std::cerr << "kvrns: " << text.toStdString() << '\n';
        chrome::showNotice(text);
    });
    dashboard::DashboardWindow window({store, engine, location.path, locale, opened.simulated});
    // With `--history off` this gives a fixed sentence; otherwise it uses the history choice's
    // note, which may be empty, meaning nothing is said.
    QString noHistory = options.history == std::optional<std::string>("off")
                            ? QStringLiteral("No history is kept: KVRNS was started with --history off.")
                            : QString::fromStdString(historyChoice.note);
    if (!noHistory.isEmpty()) noHistory[0] = noHistory[0].toUpper();
    window.setHistoryFile(historyChoice.file, noHistory);
    window.setEnding([] { QCoreApplication::quit(); });
    window.setWarningPresenter([&window](const warnings::Warning& warning, std::function<void()> closed) {
        warnings::presentWarning(warning, std::move(closed), &window);
    });
    window.load();
    Shell shell(window, [] { QCoreApplication::quit(); });
    // The shell gets autostart controls only when an autostart file location can be found.
    if (const auto entry = autostartFile([](const char* name) { return std::getenv(name); })) {
        shell.setAutostart({[file = *entry] { return autostartEnabled(file); },
                            [file = *entry](bool on, QString* problem) {
                                std::string why;
                                const bool done =
                                    setAutostart(on, file, QCoreApplication::applicationFilePath().toStdString(), &why);
                                *problem = QString::fromStdString(why);
                                return done;
                            }});
    }
    // Queued to this thread, since the guardian calls it from its own.
    openDashboard = [&] { QMetaObject::invokeMethod(&callbacks, [&] { shell.maximiseFromMini(); }); };
    showNotice = [&](const alerts::Notice& notice) {
        // The notice is copied into the queued lambda because the reference passed in may be gone
        // by the time the lambda runs.
        QMetaObject::invokeMethod(&callbacks, [&shell, notice] {
            shell.showTrayMessage(QString::fromStdString(notice.summary), QString::fromStdString(notice.body),
                                  notice.critical, notice.expireMs);
        });
    };
    std::unique_ptr<alerts::AlertLine> alertLine;
    // Only an Owner claim has a listening socket, so only then do the alert line and the snapshot
    // server start.
    if (claim == InstanceGuard::Claim::Owner) {
        std::string problem;
        alertLine = alerts::AlertLine::start(instance.alertSocketPath().toStdString(), guard->guardian(), &problem);
        if (!alertLine) std::cerr << "kvrns: kvrns-cli alerts cannot reach this dashboard: " << problem << '\n';
    }
    std::unique_ptr<SnapshotServer> snapshots;
    if (claim == InstanceGuard::Claim::Owner) {
        snapshots = std::make_unique<SnapshotServer>(
            *instance.server(), engine,
            SnapshotServer::Setup{store, location.path, opened.simulated, [&window] { window.showSettings(); },
                                  [&instance] { return instance.listenAgain() ? instance.server() : nullptr; }});
    } else {
        // The dashboard runs all the same; only kvrns-cli cannot reach it.
        const QString text = QStringLiteral("kvrns-cli cannot reach this dashboard: %1").arg(instance.problem());
        std::cerr << "kvrns: " << text.toStdString() << '\n';
        QMessageBox* box = chrome::warningBox(&window, text);
        // A zero delay opens the box once the event loop runs, without blocking startup.
        QTimer::singleShot(0, box, [box] { box->open(); });
    }
    // A trace that stops being written (a full disk) is said once, not lost
    // without a word.
    bool traceFailureTold = false;
    // Checked on every reported cycle on this thread; `traceFailureTold` makes the warning appear
    // once.
    if (recorder)
        QObject::connect(&engine, &dashboard::EngineBridge::tickReported, &window, [&, path = recorder->path()] {
            if (traceFailureTold || recorder->good()) return;
            traceFailureTold = true;
            const QString text =
                QStringLiteral(
                    "The trace %1 could not be written completely: exchanges are missing from it (is the disk full?).")
                    .arg(QString::fromStdString(path.string()));
            std::cerr << "kvrns: " << text.toStdString() << '\n';
            chrome::warningBox(&window, text)->open();
        });
    // Centred on the primary screen when there is one; otherwise the window keeps its default
    // place.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window.move(screen->availableGeometry().center() - window.rect().center());
    if (options.tray)
        shell.startInTray();
    else
        window.show();
    const int status = QApplication::exec();
    // The device thread may still finish an exchange; a start meanwhile is
    // a new dashboard, not a second instance.
    snapshots.reset();
    alertLine.reset();
    instance.release();
    // Locals declared above are destroyed after this in reverse order, so the engine goes before
    // `recorder`, `historyRecorder` and the guardian it feeds.
    return status;
}

}  // namespace kvrns::app
