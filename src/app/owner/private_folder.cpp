#include "app/owner/private_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace kvrns::owner {

namespace {

// A folder on the way to a private one: the user's, as the umask says.
void makeFolder(const std::string& folder)
{
#if !defined(_WIN32)
    ::mkdir(folder.c_str(), 0700);
#else
    (void)folder;
#endif
}

}  // namespace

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
    if (cache && cache[0] == '/')
        folders.push_back(std::string(cache) + "/kvrns-" + std::to_string(uid));
    else if (home && home[0] == '/')
        folders.push_back(std::string(home) + "/.cache/kvrns-" + std::to_string(uid));
    return folders;
}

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
        const auto slash = folder.rfind('/');
        if (i > 0 && slash != std::string::npos && slash > 0) makeFolder(folder.substr(0, slash));
        const std::string why = securePrivateFolder(folder, uid);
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
    return privateFolder(env, uid) + "/dashboard.socket";
}

std::string dashboardLockPath(const Environment& env, unsigned uid)
{
    return privateFolder(env, uid) + "/dashboard.lock";
}

#if !defined(_WIN32)

unsigned currentUid()
{
    return static_cast<unsigned>(::getuid());
}

std::string securePrivateFolder(const std::string& folder, unsigned uid, bool create)
{
    if (create && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return folder + " cannot be created: " + std::strerror(errno);
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return folder + " cannot be examined: " + std::strerror(errno);
    if (S_ISLNK(info.st_mode)) return folder + " is a symbolic link, not a folder of this user's own";
    if (!S_ISDIR(info.st_mode)) return folder + " is not a folder";
    if (info.st_uid != uid) return folder + " belongs to another user (uid " + std::to_string(info.st_uid) + ")";
    if ((info.st_mode & 077) != 0)
        return folder + " may be entered by other users (mode " + [&] {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", info.st_mode & 07777);
            return std::string(mode);
        }() + ")";
    return {};
}

std::optional<unsigned> peerUid(int socketFd)
{
#if defined(SO_PEERCRED)
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return std::nullopt;
    return static_cast<unsigned>(credentials.uid);
#else
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(socketFd, &uid, &gid) != 0) return std::nullopt;
    return static_cast<unsigned>(uid);
#endif
}

int takeInstanceLock(const std::string& path, bool* held, std::string* problem)
{
    if (held) *held = false;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (problem) *problem = path + " cannot be opened: " + std::strerror(errno);
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) {
        if (held) *held = true;
    } else if (problem) {
        *problem = path + " cannot be locked: " + std::strerror(err);
    }
    return -1;
}

#else

unsigned currentUid()
{
    return 0;
}
std::string securePrivateFolder(const std::string& folder, unsigned, bool)
{
    return folder + ": the dashboard's line is not available on this platform";
}
std::optional<unsigned> peerUid(int)
{
    return std::nullopt;
}
int takeInstanceLock(const std::string&, bool* held, std::string* problem)
{
    if (held) *held = false;
    if (problem) *problem = "not available on this platform";
    return -1;
}

#endif

}  // namespace kvrns::owner
