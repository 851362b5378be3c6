#include "platform/files.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include "platform/windows/user.h"

namespace kvrns::platform {
namespace fs = std::filesystem;
using windows::errnoOf;
using windows::PrivateSecurity;

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE openHandle(const fs::path& path, DWORD access, DWORD share, DWORD disposition, SECURITY_ATTRIBUTES* security,
                  DWORD flags = FILE_ATTRIBUTE_NORMAL)
{
    // A reparse point (a symbolic link or junction) at the name is opened as
    // itself, never followed.
    return CreateFileW(path.c_str(), access, share, security, disposition, flags | FILE_FLAG_OPEN_REPARSE_POINT,
                       nullptr);
}

std::FILE* streamOf(HANDLE handle)
{
    if (handle == INVALID_HANDLE_VALUE) {
        errno = errnoOf(GetLastError());
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "wb");
    if (!file) _close(fd);
    return file;
}

}  // namespace

// Files take their folder's inherited permissions, as every Windows program's
// do; a private one gets a DACL for this user alone.
std::FILE* createExclusively(const fs::path& path, const fs::path&, NewFileAccess access)
{
    PrivateSecurity security;
    return streamOf(openHandle(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_NEW,
                               access == NewFileAccess::Private ? security.attributes() : nullptr));
}

std::FILE* openPrivateForWriting(const fs::path& path)
{
    PrivateSecurity security;
    return streamOf(
        openHandle(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_ALWAYS, security.attributes()));
}

void makePrivate(const fs::path& file)
{
    // A new file is made private here; an existing one keeps its DACL (the
    // user's own profile folders let nobody else in).
    PrivateSecurity security;
    const HANDLE handle = openHandle(file, GENERIC_READ, kShareAll, CREATE_NEW, security.attributes());
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
}

bool syncFile(std::FILE* file)
{
    return FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))) != 0;
}

void syncFolder(const fs::path&)
{
    // NTFS journals a folder's entries itself; Windows has no call for it.
}

std::optional<FileIdentity> identityOf(const fs::path& path)
{
    const HANDLE handle =
        CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (!known) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

ReadResult readRegularFile(const fs::path& path, std::size_t maxBytes)
{
    const HANDLE handle =
        CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return {std::nullopt, "cannot be opened: " + windows::errorText(GetLastError())};
    struct Closer {
        HANDLE h;
        ~Closer() { CloseHandle(h); }
    } closer{handle};
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return {std::nullopt, "is a directory"};
    // A named pipe or a console is no file to read settings from.
    if (GetFileType(handle) != FILE_TYPE_DISK)
        return {std::nullopt, "is not a regular file (a FIFO, a socket or a device)"};
    const std::string tooLarge = "is larger than " + std::to_string(maxBytes) + " bytes";
    LARGE_INTEGER size{};
    if (GetFileSizeEx(handle, &size) && static_cast<unsigned long long>(size.QuadPart) > maxBytes)
        return {std::nullopt, tooLarge};
    std::string text;
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(handle, chunk, sizeof chunk, &got, nullptr) && got > 0) {
        text.append(chunk, got);
        if (text.size() > maxBytes) return {std::nullopt, tooLarge};  // it grew while being read
    }
    return {std::move(text), {}};
}

std::unique_ptr<FileLock> FileLock::take(const fs::path& path, bool* held, std::string* problem)
{
    if (held) *held = false;
    PrivateSecurity security;
    const HANDLE handle = openHandle(path, GENERIC_READ | GENERIC_WRITE, kShareAll, OPEN_ALWAYS, security.attributes());
    if (handle == INVALID_HANDLE_VALUE) {
        if (problem) *problem = windows::errorText(GetLastError());
        return nullptr;
    }
    OVERLAPPED whole{};
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
        const DWORD error = GetLastError();
        CloseHandle(handle);
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
            if (held) *held = true;
        } else if (problem) {
            *problem = windows::errorText(error);
        }
        return nullptr;
    }
    return std::unique_ptr<FileLock>(new FileLock(reinterpret_cast<std::intptr_t>(handle)));
}

FileLock::~FileLock()
{
    // Closing the handle lets the lock go, as the end of the process does.
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

void raiseOpenFileLimit()
{
    // Windows has no per-process limit on handles to raise.
}

unsigned long processId()
{
    return GetCurrentProcessId();
}

}  // namespace kvrns::platform
