#include "common/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

#include "common/file_read.h"

#ifdef _WIN32
#include <io.h>
#define KVRNS_FSYNC(fd) _commit(fd)
#define KVRNS_FILENO(f) _fileno(f)
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#define KVRNS_FSYNC(fd) ::fsync(fd)
#define KVRNS_FILENO(f) ::fileno(f)
#endif

namespace kvrns {
namespace fs = std::filesystem;
namespace {

bool lacksWritePermission(const fs::path& path)
{
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec || !fs::exists(status)) return false;
    // The permission bits, not access(): root may write anything, but a file
    // marked read-only is the user saying it must not change.
    return (status.permissions() & fs::perms::owner_write) == fs::perms::none;
}

constexpr std::string_view kTemporaryMark = ".tmp-";
// No write takes this long; a temporary file this old was left by a writer
// that was killed or lost power between creating it and renaming it.
constexpr auto kStaleAfter = std::chrono::hours(1);

fs::path temporaryBeside(const fs::path& path, unsigned attempt)
{
    static std::atomic<unsigned> counter{0};
#ifdef _WIN32
    const unsigned long pid = 0;
#else
    const unsigned long pid = static_cast<unsigned long>(::getpid());
#endif
    // The name need not be secret: the file is created exclusively and a
    // link already at that name is never followed.
    const auto salt = static_cast<unsigned long>(std::random_device{}());
    fs::path temp = path;
    temp += std::string(kTemporaryMark) + std::to_string(pid) + "-" + std::to_string(counter++) + "-" +
            std::to_string(salt ^ attempt);
    return temp;
}

// The file a write goes to: a settings path that is a symbolic link is
// written through to its target, and the link stays.
fs::path writeTarget(const fs::path& path)
{
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
    const fs::path target = fs::canonical(path, ec);
    return ec ? path : target;
}

#ifndef _WIN32
// Creates the temporary file exclusively, never through a link someone put
// at its name, with the permissions of the file it replaces; a new file's
// are the umask's (Shared) or the user's alone (Private). -1 with errno set
// on failure.
int createTemporary(const fs::path& target, fs::path& temp, NewFile access)
{
    std::error_code ec;
    const auto old = fs::status(target, ec);
    const bool replacing = !ec && fs::exists(old);
    // Created private, then opened up only as far as the old file was: no
    // moment in which others may open it.
    const mode_t created = replacing || access == NewFile::Private ? 0600 : 0666;
    for (unsigned attempt = 0; attempt < 16; ++attempt) {
        temp = temporaryBeside(target, attempt);
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, created);
        if (fd >= 0) {
            // The old file's mode whatever the umask; a private one 0600 even
            // under a umask that took the owner's bits.
            if (replacing) ::fchmod(fd, static_cast<mode_t>(old.permissions() & fs::perms::mask));
            if (!replacing && access == NewFile::Private) ::fchmod(fd, 0600);
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}
#endif

WriteStatus fail(WriteStatus status, std::string* error, const std::string& why)
{
    if (error) *error = why;
    return status;
}

void syncFolder([[maybe_unused]] const fs::path& folder)
{
#ifndef _WIN32
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#endif
}

// Nothing ever reads the leftovers, but each would stay in the folder for
// good; a young one may belong to a write still under way and is kept.
void removeStaleTemporaries(const fs::path& path)
{
    const std::string prefix = path.filename().string() + std::string(kTemporaryMark);
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    const auto cutoff = fs::file_time_type::clock::now() - kStaleAfter;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().rfind(prefix, 0) != 0) continue;
        std::error_code entryEc;
        const auto written = it->last_write_time(entryEc);
        if (!entryEc && written < cutoff && it->is_regular_file(entryEc)) fs::remove(it->path(), entryEc);
    }
}

}  // namespace

WriteStatus writeFileAtomically(const fs::path& requested, std::string_view content, std::string* error,
                                [[maybe_unused]] NewFile access)
{
    const fs::path path = writeTarget(requested);
    // Renaming over a FIFO or a device would put a regular file in its place.
    if (const std::string problem = notARegularFile(path); !problem.empty())
        return fail(WriteStatus::AccessDenied, error, "it " + problem);
    if (lacksWritePermission(path)) return fail(WriteStatus::AccessDenied, error, "the file is read-only");

    fs::path temp;
#ifdef _WIN32
    temp = temporaryBeside(path, 0);
    std::FILE* file = std::fopen(temp.string().c_str(), "wbx");
#else
    const int fd = createTemporary(path, temp, access);
    std::FILE* file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (fd >= 0 && !file) ::close(fd);
#endif
    if (!file) {
        const int err = errno;
        return fail(err == EACCES || err == EPERM || err == EROFS || err == ENOENT ? WriteStatus::AccessDenied
                                                                                   : WriteStatus::Failed,
                    error, std::strerror(err));
    }
    bool ok = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    ok = std::fflush(file) == 0 && ok;
    ok = KVRNS_FSYNC(KVRNS_FILENO(file)) == 0 && ok;
    const int writeErr = errno;
    ok = std::fclose(file) == 0 && ok;
    std::error_code ec;
    if (!ok) {
        fs::remove(temp, ec);
        return fail(WriteStatus::Failed, error, std::strerror(writeErr));
    }
    fs::rename(temp, path, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return fail(ec == std::errc::permission_denied ? WriteStatus::AccessDenied : WriteStatus::Failed, error,
                    ec.message());
    }
    syncFolder(path.parent_path());
    removeStaleTemporaries(path);
    return WriteStatus::Ok;
}

}  // namespace kvrns
