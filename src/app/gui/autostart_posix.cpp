/*
 * Builds, places and writes the XDG autostart entry. autostartFile puts it under the configuration
 * folder, and autostartEntry composes its text with the program path quoted for the Exec line.
 * writeAutostart creates the folder and replaces the file atomically. autostartEnabled reads the
 * file back and treats it as on when it gives text without a Hidden=true line.
 */
#include "app/gui/autostart.h"
#include "common/atomic_file.h"
#include "common/file_read.h"
#include "platform/folders.h"

namespace kvrns::app {

namespace {

// A path as one argument of an Exec line (the desktop entry's own quoting).
std::string quotedArgument(const std::string& path)
{
    // A path with none of the Exec line's special characters goes in bare; any one of them puts
    // the whole path in double quotes.
    if (path.find_first_of(" \t\"'\\$`;&|<>()*?#~=%") == std::string::npos) return path;
    std::string quoted = "\"";
    // The quoting rule's backslash is itself escaped by the string rule.
    for (char c : path) {
        if (c == '\\') {
            // One backslash becomes four. For example, a\b is written as a\\\\b, which the string
            // rule turns into a\\b and the quoting rule into a\b.
            quoted += "\\\\\\\\";
            continue;
        }
        // A quote, backtick or dollar gets an escaping backslash, written as two for the same
        // reason.
        if (c == '"' || c == '`' || c == '$') quoted += "\\\\";
        // A percent is doubled, since a single % starts a field code in an Exec line.
        if (c == '%') quoted += '%';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

std::optional<std::filesystem::path> autostartFile(const std::function<const char*(const char*)>& getenv)
{
    const platform::UserFolder config = platform::configFolder(getenv);
    if (config.path.empty()) return std::nullopt;
    return config.path / "autostart" / kAutostartFileName;
}

std::string autostartEntry(const std::filesystem::path& program)
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=KVRNS\n"
           "Comment=Watches the power supply from the notification area\n"
           "Exec=" +
           quotedArgument(program.string()) +
           " --tray\n"
           "Icon=kvrns\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool autostartEnabled(const std::filesystem::path& file)
{
    const FileText text = readRegularFile(file, 64 * 1024);
    // A file that cannot be read counts as off, as does one with a Hidden=true line.
    return text.text && text.text->find("\nHidden=true") == std::string::npos;
}

bool writeAutostart(const std::filesystem::path& file, const std::filesystem::path& program, std::string* problem)
{
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) {
        *problem = file.parent_path().string() + ": " + ec.message();
        return false;
    }
    return writeFileAtomically(file, autostartEntry(program), problem) == WriteStatus::Ok;
}

}  // namespace kvrns::app
