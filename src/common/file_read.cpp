#include "common/file_read.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <fstream>
#include <sstream>
#endif

namespace kvrns {
namespace fs = std::filesystem;

namespace {

std::string kindProblem(fs::file_type type)
{
    if (type == fs::file_type::directory) return "is a directory";
    return "is not a regular file (a FIFO, a socket or a device)";
}

std::string tooLarge(std::size_t maxBytes)
{
    return "is larger than " + std::to_string(maxBytes) + " bytes";
}

}  // namespace

std::string notARegularFile(const fs::path& path)
{
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec || !fs::exists(status) || fs::is_regular_file(status)) return {};
    return kindProblem(status.type());
}

#ifndef _WIN32
FileText readRegularFile(const fs::path& path, std::size_t maxBytes)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
    // writer forever; the type is checked on what was opened, not before.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {std::nullopt, std::string("cannot be opened: ") + std::strerror(errno)};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return {std::nullopt, kindProblem(S_ISDIR(info.st_mode) ? fs::file_type::directory : fs::file_type::fifo)};
    }
    if (static_cast<unsigned long long>(info.st_size) > maxBytes) {
        ::close(fd);
        return {std::nullopt, tooLarge(maxBytes)};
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
        if (n == 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
        if (text.size() > maxBytes) {  // it grew while being read
            ::close(fd);
            return {std::nullopt, tooLarge(maxBytes)};
        }
    }
    ::close(fd);
    return {std::move(text), {}};
}
#else
FileText readRegularFile(const fs::path& path, std::size_t maxBytes)
{
    if (const std::string problem = notARegularFile(path); !problem.empty()) return {std::nullopt, problem};
    std::error_code ec;
    if (fs::file_size(path, ec) > maxBytes && !ec) return {std::nullopt, tooLarge(maxBytes)};
    std::ifstream in(path, std::ios::binary);
    if (!in) return {std::nullopt, "cannot be opened"};
    std::ostringstream text;
    text << in.rdbuf();
    return {text.str(), {}};
}
#endif

bool namesSameFile(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
    const fs::path left = fs::weakly_canonical(fs::absolute(a, ec), ec);
    const fs::path right = fs::weakly_canonical(fs::absolute(b, ec), ec);
    return !ec && left == right;
}

}  // namespace kvrns
