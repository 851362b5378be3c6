/*
 * Checks what kind of file a path names, reads a file's first line, and tells whether two paths
 * name one file.
 */
#include "common/file_read.h"

#include <cerrno>
#include <cstring>
#include <system_error>

namespace kvrns {
namespace fs = std::filesystem;

namespace {

std::string kindProblem(fs::file_type type)
{
    if (type == fs::file_type::directory) return "is a directory";
    return "is not a regular file (a FIFO, a socket or a device)";
}

}  // namespace

FileText firstLineOf(const fs::path& file)
{
    FileText read = readRegularFile(file, 4096);
    // Reads at most 4096 bytes and cuts at the first CR or LF. Text with neither is kept whole.
    if (read.text) read.text = read.text->substr(0, read.text->find_first_of("\r\n"));
    return read;
}

std::string notARegularFile(const fs::path& path)
{
    std::error_code ec;
    const auto status = fs::status(path, ec);
    // An unreadable status, a missing path or a regular file all give the empty string.
    if (ec || !fs::exists(status) || fs::is_regular_file(status)) return {};
    return kindProblem(status.type());
}

bool namesSameFile(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
    // Paths that don't both exist are compared as absolute, resolved paths. Example: "a/./b" and
    // "a/b" match.
    const fs::path left = fs::weakly_canonical(fs::absolute(a, ec), ec);
    const fs::path right = fs::weakly_canonical(fs::absolute(b, ec), ec);
    return !ec && left == right;
}

}  // namespace kvrns
