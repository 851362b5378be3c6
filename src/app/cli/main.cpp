/*
 * Entry point of the command-line tool. It captures the user's decimal separator, starts sockets,
 * fills an Environment with the process's streams, environment lookup, sleep and stop handling,
 * and hands the arguments to run.
 */
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "app/cli/cli.h"
#include "platform/folders.h"
#include "platform/sockets.h"
#include "platform/stop_requests.h"

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    // This is read before LC_NUMERIC is reset to "C", after which it would report '.'.
    const char* point = std::localeconv()->decimal_point;
    // A missing or empty separator falls back to '.'.
    const kvrns::NumberLocale locale{point && *point ? *point : '.'};
    std::setlocale(LC_NUMERIC, "C");  // our own formatting decides the separator

    std::string problem;
    // A socket start failure is reported but the run still goes on.
    if (!kvrns::platform::startSockets(&problem)) std::cerr << "kvrns-cli: " << problem << '\n';

    kvrns::cli::Environment env{.out = std::cout, .err = std::cerr, .locale = locale};
    env.executableFolder = kvrns::platform::programFolder(argv[0]);
    env.getenv = [](const char* name) { return std::getenv(name); };
    env.sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    env.catchStopRequests = kvrns::platform::catchStopRequests;
    env.pause = kvrns::platform::waitUnlessStopped;
    return kvrns::cli::run(std::vector<std::string>(argv + 1, argv + argc), env);
}
