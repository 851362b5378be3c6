// Files as this program needs them on every system: private to the user,
// never opened through a link someone put in the way, synced before they
// count as written, locked against a second writer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace kvrns::platform {

enum class NewFileAccess { Shared, Private };

// Creates `path`, which must not exist yet, for writing ("wb"), never
// through a link at that name. The file gets the permissions of `likeFile`
// when that exists, else the umask's (Shared) or the user's alone
// (Private). Nothing, with errno set (EEXIST when the name is taken), when
// it cannot.
std::FILE* createExclusively(const std::filesystem::path& path, const std::filesystem::path& likeFile,
                             NewFileAccess access);

// Opens `path` for writing, truncated, created private to the user when
// missing, never through a link. Nothing, with errno set, when it cannot.
std::FILE* openPrivateForWriting(const std::filesystem::path& path);

// Creates `file` private to the user when missing, and makes it and SQLite's
// "-wal" and "-shm" files beside it private when an earlier version left
// them readable by others.
void makePrivate(const std::filesystem::path& file);

// Flushes what was written to the file, and a folder's new or renamed
// entries, to the disk.
bool syncFile(std::FILE* file);
void syncFolder(const std::filesystem::path& folder);

// What the file at a name is, so a file deleted or replaced under a writer
// is noticed; nothing when there is no file there.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> identityOf(const std::filesystem::path& path);

// A regular file's whole content, read without blocking on a FIFO and
// without reading more than `maxBytes`; or why not ("is a directory",
// "cannot be opened: ...").
struct ReadResult {
    std::optional<std::string> text;
    std::string problem;
};
ReadResult readRegularFile(const std::filesystem::path& path, std::size_t maxBytes);

// An exclusive lock on a lock file, held until the object is destroyed or
// the process ends however it ends.
class FileLock {
public:
    // Nothing when another process holds it (`held` set) or it cannot be
    // taken (`problem` set).
    static std::unique_ptr<FileLock> take(const std::filesystem::path& path, bool* held, std::string* problem);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    explicit FileLock(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_;
};

// Raises the limit on open files to the most allowed: the local server
// bounds its clients, but one short of a descriptor may fail to accept.
void raiseOpenFileLimit();

// This process's id, for names that must differ between processes.
unsigned long processId();

}  // namespace kvrns::platform
