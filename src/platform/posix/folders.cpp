/*
 * Finds the user's folders by the XDG rules, reading the environment only through the lookup the
 * caller passes in. The program's folder comes from /proc, with argv0 as a fallback. Help text
 * needs no rewording on this system, and the device hint names the udev rule.
 */
#include "platform/folders.h"

#include <system_error>

namespace kvrns::platform {
namespace fs = std::filesystem;
namespace {

// $VARIABLE when it is an absolute path, else $HOME/fallback; a variable
// set but relative is not unset, and the problem says which it is.
UserFolder xdgFolder(const Environment& env, const char* variable, const fs::path& fallback)
{
    const char* value = env(variable);
    // An absolute variable wins, while a relative or empty one falls through to HOME, which must
    // be absolute too. Example: XDG_CONFIG_HOME unset and HOME=/home/u give /home/u/.config.
    if (value && *value == '/') return {fs::path(value), {}};
    if (const char* home = env("HOME"); home && *home == '/') return {fs::path(home) / fallback, {}};
    const auto described = [&env](const char* name) {
        const char* set = env(name);
        // An empty value is reported as not set. Example: "XDG_STATE_HOME is relative ('state')
        // and HOME is not set".
        return std::string(name) + (set && *set ? " is relative ('" + std::string(set) + "')" : " is not set");
    };
    return {{}, described(variable) + " and " + described("HOME")};
}

}  // namespace

UserFolder configFolder(const Environment& env)
{
    return xdgFolder(env, "XDG_CONFIG_HOME", ".config");
}

UserFolder stateFolder(const Environment& env)
{
    return xdgFolder(env, "XDG_STATE_HOME", fs::path(".local") / "state");
}

fs::path programFolder(const char* argv0)
{
    std::error_code ec;
    // /proc/self/exe names the running file however it was started. When it cannot be read, argv0
    // made absolute against the current folder stands in.
    auto self = fs::read_symlink("/proc/self/exe", ec);
    if (ec && argv0) self = fs::absolute(argv0, ec);
    // Empty when neither answered, including when argv0 is null.
    return ec ? fs::path{} : self.parent_path();
}

std::string inSystemTerms(std::string help)
{
    // The help already names $XDG_CONFIG_HOME and $XDG_STATE_HOME, so it is returned unchanged.
    return help;
}

std::string deviceAccessHint()
{
    return "  The udev rule that gives the user at the seat access to it is missing or not loaded.\n"
           "  Install it (the package puts it in /usr/lib/udev/rules.d/70-kvrns.rules; from the\n"
           "  source tree: sudo cp packaging/udev/70-kvrns.rules /etc/udev/rules.d/), then load it:\n"
           "    sudo udevadm control --reload && sudo udevadm trigger\n";
}

}  // namespace kvrns::platform
