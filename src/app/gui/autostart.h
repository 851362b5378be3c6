// Starting with the desktop session: an XDG autostart entry in the user's
// configuration folder that runs `kvrns --tray`. The package installs the
// same entry system-wide, hidden, so it is off until the user turns it on.
// On Windows: a shortcut in the user's Startup folder.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kvrns::app {

inline constexpr const char* kAutostartFileName = "kvrns-tray.desktop";

// $XDG_CONFIG_HOME/autostart/kvrns-tray.desktop, else ~/.config/autostart/...;
// nothing when neither variable is set.
std::optional<std::filesystem::path> autostartFile(const std::function<const char*(const char*)>& getenv);

// The entry's text for the program at `program`.
std::string autostartEntry(const std::filesystem::path& program);

bool autostartEnabled(const std::filesystem::path& file);

// Writes the entry (on) or removes it (off); false with `problem` set when
// that cannot be done.
bool setAutostart(bool on, const std::filesystem::path& file, const std::filesystem::path& program,
                  std::string* problem);

// The system's half of setAutostart: writes the entry.
bool writeAutostart(const std::filesystem::path& file, const std::filesystem::path& program, std::string* problem);

}  // namespace kvrns::app
