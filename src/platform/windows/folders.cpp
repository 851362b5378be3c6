#include "platform/folders.h"

#include <shlobj.h>
#include <windows.h>

#include <vector>

namespace kvrns::platform {
namespace fs = std::filesystem;
namespace {

// The Known Folder, where the shell keeps it for this user (it may have been
// moved, or redirected to a server); the environment variable only when the
// shell cannot say.
UserFolder knownFolder(const KNOWNFOLDERID& id, const Environment& env, const char* variable)
{
    PWSTR path = nullptr;
    UserFolder folder;
    if (SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path) == S_OK && path && *path) folder.path = path;
    CoTaskMemFree(path);
    if (!folder.path.empty()) return folder;
    if (const char* value = env(variable); value && fs::path(value).is_absolute()) return {fs::path(value), {}};
    return {{}, std::string("the shell knows no such folder for this user and %") + variable + "% is not set"};
}

}  // namespace

UserFolder configFolder(const Environment& env)
{
    return knownFolder(FOLDERID_RoamingAppData, env, "APPDATA");
}

UserFolder stateFolder(const Environment& env)
{
    return knownFolder(FOLDERID_LocalAppData, env, "LOCALAPPDATA");
}

fs::path programFolder(const char*)
{
    std::vector<wchar_t> buffer(MAX_PATH);
    while (true) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size()) return fs::path(std::wstring(buffer.data(), length)).parent_path();
        buffer.resize(buffer.size() * 2);  // a long path: \\?\ names reach 32767
    }
}

std::string inSystemTerms(std::string help)
{
    for (const auto& [posix, windows] :
         {std::pair<std::string, std::string>{"$XDG_CONFIG_HOME", "%APPDATA%"}, {"$XDG_STATE_HOME", "%LOCALAPPDATA%"}})
        for (auto at = help.find(posix); at != std::string::npos; at = help.find(posix, at)) {
            help.replace(at, posix.size(), windows);
            // The rest of that path with Windows's separators.
            for (at += windows.size();
                 at < help.size() && help[at] != ' ' && help[at] != ',' && help[at] != ')' && help[at] != '\n'; ++at)
                if (help[at] == '/') help[at] = '\\';
        }
    return help;
}

std::string deviceAccessHint()
{
    return "  Another program may hold it open (close the supply maker's own tool), or the\n"
           "  HID driver may still be installing: unplug the supply and plug it in again.\n";
}

}  // namespace kvrns::platform
