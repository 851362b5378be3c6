/*
 * Entry point of kvrns: turns argv into GuiOptions and takes one of three paths. On --help or a
 * bad command line it prints the usage text and ends. On --autostart it sets the entry and ends.
 * Otherwise it creates the widget application and hands over to runDashboard. Each path creates at
 * most one Qt application object, and the first creates none.
 */
#include <QApplication>
#include <iostream>

#include "app/gui/application.h"
#include "platform/folders.h"

namespace {

const char* const kUsage =
    "usage: kvrns [--device auto|hid|sim[:OPTION,...]|script:FILE] [--settings FILE] [--record FILE]\n"
    "             [--history FILE|off] [--alerts FILE|off] [--tray]\n"
    "       kvrns --autostart on|off\n"
    "\n"
    "  --device SOURCE   where the readings come from (default auto: the real supply)\n"
    "  --settings FILE   the settings file (default: TALVORN.txt beside the program,\n"
    "                    else $XDG_CONFIG_HOME/kvrns/TALVORN.txt)\n"
    "  --record FILE     writes every exchange with the supply to FILE, in the form\n"
    "                    --device script:FILE replays\n"
    "  --history FILE|off  where every cycle is kept (default\n"
    "                    $XDG_STATE_HOME/kvrns/history.sqlite); off keeps none\n"
    "  --alerts FILE|off the alert rules (default $XDG_CONFIG_HOME/kvrns/alerts.toml,\n"
    "                    else the built-in ones); off runs none\n"
    "  --tray            starts in the notification area, the dashboard hidden\n"
    "  --autostart on|off  starts KVRNS in the notification area with the desktop\n"
    "                    session (on), or no longer (off)\n"
    "  -h, --help        this help\n";

}  // namespace

int main(int argc, char** argv)
{
    // Read before any window system is reached: --help and --autostart work
    // without a display (over ssh, from a setup script).
    QStringList arguments;
    // argv[0] is included, so the list handed to parseGuiOptions starts with the program name.
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const auto options = kvrns::app::parseGuiOptions(arguments);
    if (!options.error.isEmpty() || options.help) {
        (options.help ? std::cout : std::cerr) << (options.help ? "" : "kvrns: " + options.error.toStdString() + "\n")
                                               << kvrns::platform::inSystemTerms(kUsage);
        return options.help ? 0 : 1;
    }
    if (options.autostart) {
        // A QCoreApplication is enough here and, unlike QApplication, needs no display.
        QCoreApplication app(argc, argv);
        return kvrns::app::setAutostartFromCommandLine(*options.autostart);
    }
    QApplication app(argc, argv);
    // Set before runDashboard, so anything inside it that asks for the application name gets
    // kvrns.
    QApplication::setApplicationName(QStringLiteral("kvrns"));
    return kvrns::app::runDashboard(options);
}
