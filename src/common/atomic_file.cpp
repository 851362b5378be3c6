#include "common/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

#include "common/file_read.h"
#include "platform/files.h"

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
    const unsigned long pid = platform::processId();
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

// Creates the temporary file exclusively beside the target, never through
// a link someone put at its name; nothing, with errno set, on failure.
std::FILE* createTemporary(const fs::path& target, fs::path& temp, NewFile access)
{
    const auto newAccess =
        access == NewFile::Private ? platform::NewFileAccess::Private : platform::NewFileAccess::Shared;
    for (unsigned attempt = 0; attempt < 16; ++attempt) {
        temp = temporaryBeside(target, attempt);
        if (std::FILE* file = platform::createExclusively(temp, target, newAccess)) return file;
        if (errno != EEXIST) return nullptr;
    }
    errno = EEXIST;
    return nullptr;
}

WriteStatus fail(WriteStatus status, std::string* error, const std::string& why)
{
    if (error) *error = why;
    return status;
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

WriteStatus writeFileAtomically(const fs::path& requested, std::string_view content, std::string* error, NewFile access)
{
    const fs::path path = writeTarget(requested);
    // Renaming over a FIFO or a device would put a regular file in its place.
    if (const std::string problem = notARegularFile(path); !problem.empty())
        return fail(WriteStatus::AccessDenied, error, "it " + problem);
    if (lacksWritePermission(path)) return fail(WriteStatus::AccessDenied, error, "the file is read-only");

    fs::path temp;
    std::FILE* file = createTemporary(path, temp, access);
    if (!file) {
        const int err = errno;
        return fail(err == EACCES || err == EPERM || err == EROFS || err == ENOENT ? WriteStatus::AccessDenied
                                                                                   : WriteStatus::Failed,
                    error, std::strerror(err));
    }
    bool ok = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    ok = std::fflush(file) == 0 && ok;
    ok = platform::syncFile(file) && ok;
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
    platform::syncFolder(path.parent_path());
    removeStaleTemporaries(path);
    return WriteStatus::Ok;
}

}  // namespace kvrns
