/*
 * Picks and prepares the folders that may hold the dashboard's line and lock, and takes the lock
 * that keeps a single dashboard running. Each candidate from privateFolderCandidates is made and
 * checked by securePrivateFolder. The socket and lock paths use only privateFolder, the first
 * candidate.
 */
#include "app/owner/private_folder.h"

#include <filesystem>
#include <system_error>

#include "platform/local_line.h"

namespace kvrns::owner {

std::vector<std::string> usablePrivateFolders(const Environment& env, unsigned uid, std::string* problems)
{
    return usablePrivateFolders(privateFolderCandidates(env, uid), uid, problems);
}

std::vector<std::string> usablePrivateFolders(const std::vector<std::string>& candidates, unsigned uid,
                                              std::string* problems)
{
    std::vector<std::string> usable;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const std::string& folder = candidates[i];
        // The cache folder itself may not exist yet on a new account.
        if (i > 0) {
            // A folder on the way to a private one: the user's alone.
            const std::filesystem::path parent = std::filesystem::path(folder).parent_path();
            std::error_code ec;
            if (std::filesystem::create_directory(parent, ec))
                std::filesystem::permissions(parent, std::filesystem::perms::owner_all, ec);
        }
        const std::string why = securePrivateFolder(folder, uid);
        // Each refused candidate adds its reason to problems, joined to earlier reasons by "; ".
        if (why.empty()) {
            usable.push_back(folder);
        } else if (problems) {
            *problems += (problems->empty() ? "" : "; ") + why;
        }
    }
    return usable;
}

std::string dashboardSocketPath(const Environment& env, unsigned uid)
{
    return platform::lineAddress(privateFolder(env, uid), "dashboard.socket");
}

std::string dashboardLockPath(const Environment& env, unsigned uid)
{
    return privateFolder(env, uid) + "/dashboard.lock";
}

std::unique_ptr<platform::FileLock> takeInstanceLock(const std::string& path, bool* held, std::string* problem)
{
    std::string why;
    auto lock = platform::FileLock::take(path, held, &why);
    // problem is written only when take gave a reason, and the reason is prefixed with the path.
    if (!lock && !why.empty() && problem) *problem = path + " cannot be locked: " + why;
    return lock;
}

}  // namespace kvrns::owner
