// The platform layer, the same expectations on Linux and on Windows: the
// private line, the lock, file identities, regular files, child processes
// and local time offsets.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "platform/files.h"
#include "platform/local_line.h"
#include "platform/local_time.h"
#include "platform/process.h"
#include "support/system.h"
#include "support/temp_dir.h"

namespace kvrns::platform {
namespace {

namespace fs = std::filesystem;

std::string uniqueLineName()
{
    // A random number in the name keeps lines from separate tests or runs from colliding in the
    // same folder.
    std::random_device random;
    return "test-" + std::to_string(random()) + ".socket";
}

TEST(PrivateLine, ALineCarriesBytesBothWaysAndEndsWhenClosed)
{
    test::TempDir dir;
    // lineAddress turns a folder and a name into an address; the Windows tests show it becoming a
    // pipe name there.
    const std::string address = lineAddress(dir.path().string(), uniqueLineName());
    std::string problem;
    auto listener = LocalListener::listen(address, &problem);
    ASSERT_TRUE(listener) << problem;
    std::thread server([&] {
        auto client = listener->accept();
        ASSERT_TRUE(client);
        // readSome appends to the string it is given, so the loop stops at the first newline, a
        // timeout or the other side ending.
        std::string got;
        while (got.find('\n') == std::string::npos && client->readSome(got, 5000) == LocalStream::Read::Data) {
        }
        client->writeAll("echo " + got);
    });
    std::string refusal;
    auto stream = LocalStream::connect(address, &refusal);
    ASSERT_TRUE(stream) << refusal;
    ASSERT_TRUE(stream->writeAll("hello\n"));
    std::string reply;
    // The client keeps reading until the server thread finishes and its stream closes, which ends
    // the read loop.
    while (stream->readSome(reply, 5000) == LocalStream::Read::Data) {
    }
    // Joining before comparing makes sure the server's assertion and writes are finished.
    server.join();
    EXPECT_EQ(reply, "echo hello\n");
    // Once ended, a read with zero timeout still reports Ended rather than TimedOut.
    EXPECT_EQ(stream->readSome(reply, 0), LocalStream::Read::Ended);
}

TEST(PrivateLine, NobodyListeningIsNoRefusalAndStopEndsTheListener)
{
    test::TempDir dir;
    std::string refusal;
    EXPECT_FALSE(LocalStream::connect(lineAddress(dir.path().string(), uniqueLineName()), &refusal));
    // Nobody listening is told by an empty refusal, kept apart from real refusals, which carry
    // text.
    EXPECT_EQ(refusal, "");

    std::string problem;
    auto listener = LocalListener::listen(lineAddress(dir.path().string(), uniqueLineName()), &problem);
    ASSERT_TRUE(listener) << problem;
    // stop is called from another thread after 50 ms to wake the accept that is blocked on this
    // one.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        listener->stop();
    });
    EXPECT_FALSE(listener->accept());
    stopper.join();
}

TEST(PrivateLine, ANothingSaidReadTimesOut)
{
    test::TempDir dir;
    const std::string address = lineAddress(dir.path().string(), uniqueLineName());
    std::string problem;
    auto listener = LocalListener::listen(address, &problem);
    ASSERT_TRUE(listener) << problem;
    // Holding the accepted stream keeps the server side open, so the client's read times out
    // instead of ending.
    std::unique_ptr<LocalStream> held;
    std::thread server([&] { held = listener->accept(); });
    auto stream = LocalStream::connect(address, nullptr);
    ASSERT_TRUE(stream);
    server.join();
    std::string nothing;
    EXPECT_EQ(stream->readSome(nothing, 100), LocalStream::Read::TimedOut);
    EXPECT_EQ(nothing, "");
}

TEST(FileLock, OneHolderAtATimeAndFreeAgainWhenLetGo)
{
    test::TempDir dir;
    const fs::path path = dir.path() / "x.lock";
    // held starts true so that the check after a successful take shows the call itself set it
    // false.
    bool held = true;
    std::string problem;
    auto first = FileLock::take(path, &held, &problem);
    ASSERT_TRUE(first) << problem;
    EXPECT_FALSE(held);
    // A taken lock is not an error: take returns nothing and sets held to true.
    EXPECT_FALSE(FileLock::take(path, &held, &problem));
    EXPECT_TRUE(held);
    // Resetting the holder releases the lock, so the next take succeeds.
    first.reset();
    EXPECT_TRUE(FileLock::take(path, &held, &problem));
    EXPECT_FALSE(held);
}

TEST(FileIdentity, TheSameFileUntilReplaced)
{
    test::TempDir dir;
    const fs::path path = dir.file("a", "1");
    const auto before = identityOf(path);
    ASSERT_TRUE(before);
    EXPECT_EQ(identityOf(path), before);
    const fs::path other = dir.file("b", "2");
    // rename puts another file under the same path, and the identity changes though the name does
    // not.
    fs::rename(other, path);
    EXPECT_NE(identityOf(path), before);
    fs::remove(path);
    EXPECT_FALSE(identityOf(path));
}

TEST(RegularFiles, FoldersAndLargeFilesAreRefusedAndTheRestReadWhole)
{
    test::TempDir dir;
    // The limit is 100 bytes, so a 101-byte file is refused with this exact text.
    EXPECT_EQ(readRegularFile(dir.path(), 100).problem, "is a directory");
    EXPECT_EQ(readRegularFile(dir.file("big", std::string(101, 'x')), 100).problem, "is larger than 100 bytes");
    const ReadResult small = readRegularFile(dir.file("small", "a\r\nb"), 100);
    // The content comes back byte for byte, with "\r\n" kept.
    EXPECT_EQ(small.text, "a\r\nb");
    EXPECT_NE(readRegularFile(dir.path() / "missing", 100).problem.find("cannot be opened"), std::string::npos);
}

TEST(PrivateFiles, WrittenThroughAndReplacedWhole)
{
    test::TempDir dir;
    const fs::path path = dir.file("trace", "old content that is longer");
    // Opening truncates the existing longer content, so only "new" remains after closing.
    std::FILE* file = openPrivateForWriting(path);
    ASSERT_TRUE(file);
    std::fputs("new", file);
    EXPECT_TRUE(syncFile(file));
    std::fclose(file);
    EXPECT_EQ(test::readFile(path), "new");
    // Creating under a name that exists fails and leaves errno at EEXIST.
    EXPECT_FALSE(createExclusively(path, path, NewFileAccess::Private)) << "the name is taken";
    EXPECT_EQ(errno, EEXIST);
}

// Windows's strftime("%z") gives a zone's name: the offset is worked out.
TEST(LocalTime, TheOffsetIsNumericInEveryZone)
{
    const struct {
        const char* zone;
        const char* offset;
    } cases[] = {{"UTC0", "+0000"}, {"EST5", "-0500"}, {"IST-5:30", "+0530"}, {"NPT-5:45", "+0545"}};
    const std::time_t january = 1767225600;  // 2026-01-01T00:00:00Z
    for (const auto& c : cases) {
        // In POSIX TZ strings the sign is reversed, so "IST-5:30" is five and a half hours east of
        // UTC, "+0530".
        test::setEnvironment("TZ", c.zone);
        test::useZoneFromEnvironment();
        EXPECT_EQ(utcOffsetText(january), c.offset) << c.zone;
        const std::tm local = localTime(january);
        // The sign is applied to the minutes separately because stoi of the hour part cannot carry
        // it for "-00"; for "+0530" this gives 5 * 3600 + 30 * 60 = 19800 seconds.
        EXPECT_EQ(fromUtcFields(local) - january,
                  std::stoi(std::string(c.offset).substr(0, 3)) * 3600 +
                      (c.offset[0] == '-' ? -1 : 1) * std::stoi(std::string(c.offset).substr(3)) * 60)
            << c.zone;
    }
    // The zone is set back to UTC so later tests do not inherit the last case's zone.
    test::useUtc();
}

TEST(ChildProcess, EndsAreToldAsTheyHappened)
{
    std::string error;
    // The command-line program given an unknown command exits with status 1.
    auto failing = ChildProcess::start({KVRNS_CLI_PATH, "no-such-command"}, {}, &error);
    ASSERT_TRUE(failing) << error;
    EXPECT_TRUE(failing->waitFor(30'000));
    EXPECT_EQ(failing->howItEnded(), "ended with exit status 1");

    auto endless = ChildProcess::start({KVRNS_CLI_PATH, "watch", "--device", "sim", "--history", "off"},
                                       {{"KVRNS_UNUSED", "1"}}, &error);
    ASSERT_TRUE(endless) << error;
    // watch on the simulated device keeps running, so a 200 ms wait must time out before end is
    // called.
    EXPECT_FALSE(endless->waitFor(200));
    endless->end();
    EXPECT_TRUE(endless->waitFor(30'000));
    // Only a non-empty description is required, since the wording of a forced end differs by
    // platform.
    EXPECT_NE(endless->howItEnded(), "");

    // What is added to its environment reaches it, through no shell of ours.
#if defined(_WIN32)
    const std::vector<std::string> checksItsEnvironment{"cmd", "/c", "if", "%KVRNS_X%==yes", "exit", "7"};
#else
    // Exit status 7 is reached only if KVRNS_X arrived in the child's environment with the value
    // "yes".
    const std::vector<std::string> checksItsEnvironment{"/bin/sh", "-c", "test \"$KVRNS_X\" = yes && exit 7"};
#endif
    auto told = ChildProcess::start(checksItsEnvironment, {{"KVRNS_X", "yes"}}, &error);
    ASSERT_TRUE(told) << error;
    EXPECT_TRUE(told->waitFor(30'000));
    EXPECT_EQ(told->howItEnded(), "ended with exit status 7");

    // A program that cannot be found fails at start and fills the error text.
    EXPECT_FALSE(ChildProcess::start({"kvrns-no-such-program-anywhere"}, {}, &error));
    EXPECT_NE(error, "");
}

}  // namespace
}  // namespace kvrns::platform
