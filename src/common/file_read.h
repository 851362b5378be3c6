// Reading a whole file the programs were pointed at: it must be a regular
// file of a sane size, so a FIFO cannot hang the reader in its open and a
// device such as /dev/zero cannot fill its memory.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/files.h"

namespace kvrns {

// The whole content, or nothing and why not ("is a directory", "is larger
// than 1048576 bytes", ...).
using FileText = platform::ReadResult;

// Opens without blocking and without following nothing but the path's own
// links, checks the file is regular and at most `maxBytes`, and reads it.
using platform::readRegularFile;

// A secret kept in a file (a password, a token), never on a command line
// where every user can read it: the file's first line without its line end.
FileText firstLineOf(const std::filesystem::path& file);

// Why an existing path is no regular file ("is a directory", "is not a
// regular file (a FIFO, a socket or a device)"); empty when it is one or
// does not exist.
std::string notARegularFile(const std::filesystem::path& path);

// Whether two paths name one file, existing or not: the same file when both
// exist, else the same place once links and "." and ".." are resolved.
bool namesSameFile(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace kvrns
