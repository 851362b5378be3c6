// Who may read what the programs write: a file others may read as the umask
// says, the user's own files (settings, traces, history) private whatever
// the umask, and a file replaced keeping the mode it had.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>

#include "common/atomic_file.h"
#include "device/trace_recorder.h"
#include "history/history_store.h"
#include "settings/settings.h"
#include "support/temp_dir.h"

namespace kvrns {
namespace {

namespace fs = std::filesystem;

// Reads the mode of the path itself (lstat does not follow a symlink) and keeps only the
// permission, setuid, setgid and sticky bits. A missing file gives 0, which none of the expected
// modes here equals, so a file that was never made fails the check instead of passing it.
mode_t modeOf(const fs::path& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Sets the process umask for one scope and puts the old one back on destruction. An ASSERT that
// returns early therefore still leaves the next case and test with the umask they started with.
struct Umask {
    explicit Umask(mode_t mask) : old(::umask(mask)) {}
    ~Umask() { ::umask(old); }
    mode_t old;
};

// Opens a store for writing and records one answered sample. The && short-circuits, so record is
// never called when open returned null.
bool writeHistory(const fs::path& file)
{
    std::string error;
    auto store = history::HistoryStore::open(file, history::HistoryStore::Mode::Write, &error);
    history::Sample sample;
    sample.timeMs = 1767225600000;
    sample.answered = true;
    return store && store->record(sample, &error);
}

TEST(FileModes, NewFilesHonourTheUmaskAndPrivateOnesAreTheUsersAlone)
{
    // The shared modes follow 0666 with the umask bits cleared: 0666 & ~022 = 0644 and 0666 & ~002
    // = 0664. The private files must be 0600 even where the umask would leave more: umask 0 would
    // give 0666, and 0277 would take owner write away and give 0400.
    struct Case {
        const char* what;
        mode_t umask;
        std::function<bool(const fs::path&)> make;  // makes the file `path`
        mode_t expected;
    };
    const auto shared = [](const fs::path& p) { return writeFileAtomically(p, "x\n") == WriteStatus::Ok; };
    const auto settings = [](const fs::path& p) { return settings::writeSettingsLine(p, "0;") == WriteStatus::Ok; };
    // The error pointer is null, so success is judged only by whether a recorder came back.
    const auto trace = [](const fs::path& p) { return device::TraceRecorder::create(p, nullptr) != nullptr; };
    const Case cases[] = {
        {"a metrics textfile under umask 022", 022, shared, 0644},
        {"a metrics textfile under umask 002", 002, shared, 0664},
        {"the settings under umask 022", 022, settings, 0600},
        {"the settings under umask 0", 0, settings, 0600},
        {"the settings under umask 0277", 0277, settings, 0600},
        {"a trace under umask 022", 022, trace, 0600},
        {"the history under umask 022", 022, writeHistory, 0600},
        {"the history under umask 0", 0, writeHistory, 0600},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case means the file never exists beforehand, so every case tests
        // creation rather than replacement.
        test::TempDir dir;
        const fs::path path = dir.path() / "file";
        {
            // The mask is restored when this block ends. lstat does not depend on the umask, so
            // the check after it is unaffected.
            Umask mask(c.umask);
            ASSERT_TRUE(c.make(path)) << c.what;
        }
        EXPECT_EQ(modeOf(path), c.expected) << c.what << ": 0" << std::oct << modeOf(path);
    }
}

TEST(FileModes, AReplacedFileKeepsItsMode)
{
    test::TempDir dir;
    // Each mode is set with chmod after the file exists. Both writers then run under umask 077,
    // which leaves a new file at most 0600, so a kept 0640 or 0604 can only come from the old
    // file's mode. The 0600 case shows that nothing is widened either.
    for (const mode_t mode : {0640, 0604, 0600}) {
        const fs::path path = dir.file("kept", "old\n");
        ::chmod(path.c_str(), mode);
        Umask mask(077);
        ASSERT_EQ(writeFileAtomically(path, "new\n"), WriteStatus::Ok);
        // This write replaces the file the previous line produced, so the mode has to survive two
        // replacements in a row.
        ASSERT_EQ(settings::writeSettingsLine(path, "0;"), WriteStatus::Ok);
        EXPECT_EQ(modeOf(path), mode) << std::oct << mode;
    }
}

TEST(FileModes, TheHistoryAndItsFolderArePrivate)
{
    test::TempDir dir;
    // Under umask 022 a new file would be readable by others, so 0600 and 0700 can only come from
    // the store setting the modes itself.
    Umask mask(022);
    const fs::path file = dir.path() / "state" / "kvrns" / "history.sqlite";
    // ASSERT inside a lambda returns only from the lambda, so a failure on the first call still
    // lets the test go on to the later checks. The store is destroyed at the end of each call, so
    // the second call opens the existing files again.
    const auto checkWhileOpen = [&](const char* when) {
        std::string error;
        auto store = history::HistoryStore::open(file, history::HistoryStore::Mode::Write, &error);
        ASSERT_TRUE(store) << error;
        history::Sample sample;
        sample.timeMs = 1767225600000;
        ASSERT_TRUE(store->record(sample, &error)) << error;
        for (const char* suffix : {"", "-wal", "-shm", "-recent"}) {
            const fs::path part = file.string() + suffix;
            ASSERT_TRUE(fs::exists(part)) << when << ": " << part;
            EXPECT_EQ(modeOf(part), 0600u) << when << ": " << part;
        }
    };
    checkWhileOpen("new");
    // Only the innermost folder is checked; the "state" folder above it is not.
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);

    // One an earlier version left readable by others is made private.
    ::chmod(file.c_str(), 0644);
    ::chmod((file.string() + "-recent").c_str(), 0644);
    // The second open finds the database and its -recent file at 0644 and must bring both back to
    // 0600.
    checkWhileOpen("left readable");
}

TEST(FileModes, TheAtomicWriterReplacesOnlyRegularFiles)
{
    test::TempDir dir;
    const fs::path fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path link = dir.path() / "link-to-fifo";
    fs::create_symlink(fifo, link);
    // A FIFO, a symlink to it, a directory and a character device. None of them is a regular file,
    // and each must be refused with AccessDenied.
    for (const fs::path& path : {fifo, link, dir.path(), fs::path("/dev/null")}) {
        std::string error;
        EXPECT_EQ(writeFileAtomically(path, "x\n", &error), WriteStatus::AccessDenied) << path;
        EXPECT_NE(error.find("is "), std::string::npos) << error;
    }
    // fs::status follows links: the FIFO and /dev/null are still what they were, so the refusal
    // did not put a regular file in their place.
    EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
    EXPECT_EQ(fs::status("/dev/null").type(), fs::file_type::character);
}

TEST(FileModes, AHistoryThatIsNoRegularFileIsRefusedBeforeItIsOpened)
{
    test::TempDir dir;
    const fs::path fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const auto mode : {history::HistoryStore::Mode::Write, history::HistoryStore::Mode::Read}) {
        std::string error;
        EXPECT_FALSE(history::HistoryStore::open(fifo, mode, &error));  // returns at once, no hang
        EXPECT_NE(error.find("FIFO"), std::string::npos) << error;
    }
    std::string error;
    EXPECT_FALSE(history::HistoryStore::open("/dev/null", history::HistoryStore::Mode::Write, &error));
    // No journal, WAL or lock file appears beside /dev/null, which shows the refusal came before
    // anything was created next to it.
    EXPECT_FALSE(fs::exists("/dev/null.lock") || fs::exists("/dev/null-journal") || fs::exists("/dev/null-wal"));
}

}  // namespace
}  // namespace kvrns

namespace kvrns {
namespace {

// The dashboard's --record beside its history and settings: refused when
// they name one file, whether or not it exists yet.
TEST(FileModes, ATraceIsNeverAFileInUseEvenBeforeItExists)
{
    test::TempDir dir;
    // The folder is made so that the "sub/.." in the path below passes through a real directory.
    std::filesystem::create_directory(dir.path() / "sub");
    const auto history = dir.path() / "h.sqlite";
    std::string error;
    // This spelling names the same path as history, which does not exist yet, so the match cannot
    // rest on the file's identity on disk.
    EXPECT_FALSE(device::TraceRecorder::create(dir.path() / "sub" / ".." / "h.sqlite", &error, {history}));
    EXPECT_NE(error.find("is a file this program reads or writes already"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(history));
    // A different name in the same folder is accepted.
    EXPECT_TRUE(device::TraceRecorder::create(dir.path() / "trace", &error, {history}));
}

}  // namespace
}  // namespace kvrns
