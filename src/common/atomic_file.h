// Files replaced whole, so a crash or power cut during a write leaves either
// the old content or the new, never a truncated mix.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kvrns {

enum class WriteStatus {
    Ok,
    AccessDenied,  // read-only file, or a folder we may not write in
    Failed,        // anything else (disk full, I/O error)
};

// Who may read a file the programs create. Shared: as the umask says (a
// metrics textfile, an exported record). Private: the user alone (0600),
// whatever the umask (settings, history, traces).
enum class NewFile { Shared, Private };

// Writes `content` to a temporary file beside `path`, flushes it to disk and
// renames it over `path`. The temporary is created exclusively and never
// through a link at its name, with the old file's permissions (a new file's
// as `access` says); a `path`
// that is a symbolic link is written through to its target and stays a
// link. An existing file without write permission is refused and left
// untouched, as it would be by an ordinary open for writing; so is anything
// that is no regular file (a FIFO, a device, a socket, a folder). On failure
// nothing at `path` changes and `error` says why.
WriteStatus writeFileAtomically(const std::filesystem::path& path, std::string_view content,
                                std::string* error = nullptr, NewFile access = NewFile::Shared);

}  // namespace kvrns
