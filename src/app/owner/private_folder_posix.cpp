/*
 * Places the private folder on POSIX systems and checks it before use. privateFolder prefers an
 * absolute XDG_RUNTIME_DIR and otherwise a per-uid name under /tmp. securePrivateFolder makes the
 * folder and refuses it unless it is a real directory owned by the uid, with no group or other
 * permission bits set.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/owner/private_folder.h"

namespace kvrns::owner {

std::string privateFolder(const Environment& env, unsigned uid)
{
    const char* runtime = env("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        std::string folder(runtime);
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        return folder + "/kvrns";
    }
    return "/tmp/kvrns-" + std::to_string(uid);
}

std::vector<std::string> privateFolderCandidates(const Environment& env, unsigned uid)
{
    std::vector<std::string> folders{privateFolder(env, uid)};
    const char* cache = env("XDG_CACHE_HOME");
    const char* home = env("HOME");
    // XDG_CACHE_HOME wins over HOME and a relative value of either is ignored; with neither, only
    // the first candidate is returned.
    if (cache && cache[0] == '/')
        folders.push_back(std::string(cache) + "/kvrns-" + std::to_string(uid));
    else if (home && home[0] == '/')
        folders.push_back(std::string(home) + "/.cache/kvrns-" + std::to_string(uid));
    return folders;
}

unsigned currentUid()
{
    return static_cast<unsigned>(::getuid());
}

std::string securePrivateFolder(const std::string& folder, unsigned uid, bool create)
{
    // A folder that already exists is accepted here and judged by the checks below.
    if (create && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return folder + " cannot be created: " + std::strerror(errno);
    struct stat info {};
    // lstat rather than stat, so a link standing in the folder's place is seen instead of
    // followed.
    if (::lstat(folder.c_str(), &info) != 0) return folder + " cannot be examined: " + std::strerror(errno);
    if (S_ISLNK(info.st_mode)) return folder + " is a symbolic link, not a folder of this user's own";
    if (!S_ISDIR(info.st_mode)) return folder + " is not a folder";
    if (info.st_uid != uid) return folder + " belongs to another user (uid " + std::to_string(info.st_uid) + ")";
    // Any group or other bit refuses the folder; a folder with mode 0755 is reported as "mode
    // 0755".
    if ((info.st_mode & 077) != 0)
        return folder + " may be entered by other users (mode " + [&] {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", info.st_mode & 07777);
            return std::string(mode);
        }() + ")";
    return {};
}

}  // namespace kvrns::owner
