/*
 * Implements the file helpers with POSIX calls on descriptors. Every open uses O_CLOEXEC, and
 * where a name is written to, O_NOFOLLOW, so a symbolic link at the name makes the open fail
 * instead of being followed. Permissions are set with fchmod on the open descriptor, not on the
 * name. Writers pass the descriptor to streamOf, which turns it into a stdio stream or closes it
 * while keeping errno for the caller. The lock is a flock, which the system drops when its
 * descriptor closes, however the process ends.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace kvrns::platform {
namespace fs = std::filesystem;
namespace {

// Turns a descriptor into a "wb" stream. A negative fd passes through as nullptr with open's errno
// untouched; when fdopen fails, errno is saved around close so the caller still sees fdopen's
// reason.
std::FILE* streamOf(int fd)
{
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        const int err = errno;
        ::close(fd);
        errno = err;
    }
    return file;
}

// Private whatever the umask, when it is ours and others may read it.
void narrowToOwner(int fd)
{
    struct stat info {};
    // Only a file owned by this user is changed, and 077 tests the group and other bits: 0644
    // becomes 0600, while 0600 or 0700 are left alone.
    if (::fstat(fd, &info) == 0 && info.st_uid == ::getuid() && (info.st_mode & 077) != 0) ::fchmod(fd, 0600);
}

}  // namespace

std::FILE* createExclusively(const fs::path& path, const fs::path& likeFile, NewFileAccess access)
{
    std::error_code ec;
    const auto old = fs::status(likeFile, ec);
    // Replacing only when status succeeded and found something at likeFile; an error or an empty
    // likeFile counts as a new file.
    const bool replacing = !ec && fs::exists(old);
    // Created private, then opened up only as far as the old file was: no
    // moment in which others may open it.
    const mode_t created = replacing || access == NewFileAccess::Private ? 0600 : 0666;
    // O_EXCL with O_CREAT fails with EEXIST when anything holds the name, a dangling link
    // included. Example: Shared under umask 022 gives 0644; replacing an old 0640 file creates
    // 0600 and then widens it to 0640.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, created);
    if (fd >= 0) {
        // The old file's mode whatever the umask; a private one 0600 even
        // under a umask that took the owner's bits.
        if (replacing) ::fchmod(fd, static_cast<mode_t>(old.permissions() & fs::perms::mask));
        if (!replacing && access == NewFileAccess::Private) ::fchmod(fd, 0600);
    }
    // An fd below zero reaches the caller as nullptr with open's errno.
    return streamOf(fd);
}

std::FILE* openPrivateForWriting(const fs::path& path)
{
    // O_TRUNC on an existing file keeps its old mode, since 0600 applies only on creation;
    // narrowToOwner narrows it afterwards.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) narrowToOwner(fd);
    return streamOf(fd);
}

void makePrivate(const fs::path& file)
{
    // O_NONBLOCK: a FIFO at the name must not hold the program.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd >= 0) {
        narrowToOwner(fd);
        ::close(fd);
    }
    // lstat plus S_ISREG means a link, directory or other non-regular entry at the -wal or -shm
    // name is never chmodded.
    for (const char* suffix : {"-wal", "-shm"}) {
        // String concatenation rather than path append, because the suffix extends the file name:
        // "history.db" gives "history.db-wal".
        const fs::path beside = file.string() + suffix;
        struct stat info {};
        if (::lstat(beside.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::getuid() &&
            (info.st_mode & 077) != 0)
            ::chmod(beside.c_str(), 0600);
    }
}

// fsync reaches only what stdio has already handed to the system, so the caller flushes the stream
// first.
bool syncFile(std::FILE* file)
{
    return ::fsync(::fileno(file)) == 0;
}

void syncFolder(const fs::path& folder)
{
    // An empty folder means the current one, which is the parent path of a bare file name. Syncing
    // the directory makes a creation or rename in it durable; failures are ignored.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

std::optional<FileIdentity> identityOf(const fs::path& path)
{
    struct stat info {};
    // stat follows links, so the identity is that of the file a link leads to; device and inode
    // together tell apart files on different file systems.
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

ReadResult readRegularFile(const fs::path& path, std::size_t maxBytes)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
    // writer forever; the type is checked on what was opened, not before.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {std::nullopt, std::string("cannot be opened: ") + std::strerror(errno)};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return {std::nullopt,
                S_ISDIR(info.st_mode) ? "is a directory" : "is not a regular file (a FIFO, a socket or a device)"};
    }
    const std::string tooLarge = "is larger than " + std::to_string(maxBytes) + " bytes";
    // st_size refuses a large file before any read. Example: maxBytes 10 and an 11-byte file give
    // "is larger than 10 bytes".
    if (static_cast<unsigned long long>(info.st_size) > maxBytes) {
        ::close(fd);
        return {std::nullopt, tooLarge};
    }
    std::string text;
    char chunk[65536];
    while (true) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return {std::nullopt, std::string("cannot be read: ") + std::strerror(err)};
        }
        // A read of 0 is the end of the file; EINTR above is retried.
        if (n == 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
        if (text.size() > maxBytes) {  // it grew while being read
            ::close(fd);
            return {std::nullopt, tooLarge};
        }
    }
    ::close(fd);
    return {std::move(text), {}};
}

std::unique_ptr<FileLock> FileLock::take(const fs::path& path, bool* held, std::string* problem)
{
    // Cleared first, so held is meaningful after every return.
    if (held) *held = false;
    // The lock file is created 0600 when missing; O_RDWR is not needed by flock itself.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (problem) *problem = std::strerror(errno);
        return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        // EWOULDBLOCK from the non-blocking flock means another descriptor holds the lock; then
        // only held is set and problem is left as it was.
        if (err == EWOULDBLOCK) {
            if (held) *held = true;
        } else if (problem) {
            *problem = std::strerror(err);
        }
        return nullptr;
    }
    return std::unique_ptr<FileLock>(new FileLock(fd));
}

// Closing the descriptor releases the flock.
FileLock::~FileLock()
{
    ::close(static_cast<int>(handle_));
}

void raiseOpenFileLimit()
{
    rlimit limit{};
    // Soft limit up to the hard one, e.g. 1024 to 524288; nothing changes when getrlimit fails or
    // they are already equal, and the result of setrlimit is ignored.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

unsigned long processId()
{
    return static_cast<unsigned long>(::getpid());
}

}  // namespace kvrns::platform
