/*
 * Turns autostart on by having the system's writeAutostart write the entry, or off by removing the
 * file, where a file already missing counts as done.
 */
#include "app/gui/autostart.h"

namespace kvrns::app {

bool setAutostart(bool on, const std::filesystem::path& file, const std::filesystem::path& program,
                  std::string* problem)
{
    if (on) return writeAutostart(file, program, problem);
    std::error_code ec;
    std::filesystem::remove(file, ec);
    if (ec) *problem = file.string() + ": " + ec.message();
    return !ec;
}

}  // namespace kvrns::app
