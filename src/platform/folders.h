// Where this user's files go and where the program itself is.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace kvrns::platform {

// Looks up a variable of the environment the caller was given (tests give
// their own); nullptr when unset.
using Environment = std::function<const char*(const char*)>;

struct UserFolder {
    std::filesystem::path path;  // empty when there is none
    std::string problem;         // then, why not
};

// The folder for the user's settings and rules: $XDG_CONFIG_HOME (absolute),
// else ~/.config; on Windows the Roaming AppData Known Folder.
UserFolder configFolder(const Environment& env);

// The folder for what the program keeps (the history): $XDG_STATE_HOME
// (absolute), else ~/.local/state; on Windows the Local AppData Known Folder.
UserFolder stateFolder(const Environment& env);

// The folder the running program's file is in; empty when it cannot be
// told. `argv0` serves where the system has no better answer.
std::filesystem::path programFolder(const char* argv0);

// A help text with the user's folders named as this system names them:
// $XDG_CONFIG_HOME and $XDG_STATE_HOME on Linux, %APPDATA% and
// %LOCALAPPDATA% on Windows.
std::string inSystemTerms(std::string help);

// What to do when a supply is there but this user may not open it: on
// Linux, the udev rule. Lines indented by two spaces, or empty.
std::string deviceAccessHint();

}  // namespace kvrns::platform
