// The little the tests need of the system that POSIX and Windows spell
// differently: the time zone, the environment, a command's exit status.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

namespace kvrns::test {

inline void setEnvironment(const char* name, const char* value)
{
#if defined(_WIN32)
    _putenv_s(name, value);
#else
    ::setenv(name, value, 1);
#endif
}

// The C library reads TZ again.
inline void useZoneFromEnvironment()
{
#if defined(_WIN32)
    _tzset();
#else
    tzset();
#endif
}

// Local time is UTC from here on, so times print the same everywhere.
inline void useUtc()
{
    setEnvironment("TZ", "UTC0");
    useZoneFromEnvironment();
}

// Runs a command line through the system's shell; its output (standard
// error too) and its exit status.
struct CommandResult {
    int status = -1;
    std::string output;
};
inline CommandResult runCommand(const std::string& commandLine)
{
    const std::string command = commandLine + " 2>&1";
#if defined(_WIN32)
    FILE* pipe = _popen(command.c_str(), "r");
#else
    FILE* pipe = popen(command.c_str(), "r");
#endif
    CommandResult result;
    if (!pipe) return result;
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe)) result.output += buf;
#if defined(_WIN32)
    result.status = _pclose(pipe);
#else
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    return result;
}

}  // namespace kvrns::test
