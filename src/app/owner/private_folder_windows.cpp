#include <filesystem>
#include <system_error>

#include "app/owner/private_folder.h"
#include "platform/folders.h"

namespace kvrns::owner {
namespace fs = std::filesystem;

// The user's Local AppData folder is private to the user by the profile's
// own permissions, and nobody else can create it first.
std::string privateFolder(const Environment& env, unsigned)
{
    const platform::UserFolder local = platform::stateFolder(env);
    return local.path.empty() ? std::string() : (local.path / "kvrns").string();
}

std::vector<std::string> privateFolderCandidates(const Environment& env, unsigned uid)
{
    return {privateFolder(env, uid)};
}

unsigned currentUid()
{
    return 0;  // Windows users are told apart by their SIDs, in the platform layer
}

std::string securePrivateFolder(const std::string& folder, unsigned, bool create)
{
    if (folder == "\\\\.\\pipe") return {};  // pipes are guarded by their own DACL
    if (folder.empty()) return "this user has no Local AppData folder";
    std::error_code ec;
    if (create) fs::create_directories(folder, ec);
    const auto status = fs::symlink_status(folder, ec);
    if (ec) return folder + " cannot be examined: " + ec.message();
    if (fs::is_symlink(status)) return folder + " is a symbolic link, not a folder of this user's own";
    if (!fs::is_directory(status)) return folder + " is not a folder";
    return {};
}

}  // namespace kvrns::owner
