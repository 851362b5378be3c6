// What kvrns-cli prints when the supply does not answer, when a change
// cannot be stored and when the settings hold no step; and the schedule its
// cycles keep. In process, on a clock that moves only when the program waits.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>

#include "app/cli/cli.h"
#include "cli/cli_runner.h"
#include "cli/process.h"
#include "settings/settings.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace kvrns {
namespace {

namespace fs = std::filesystem;
using test::readFile;

using test::CliRun;
using test::lines;
using test::runOnFakeClock;

struct HonestFixture : testing::Test {
    test::TempDir dir;
    fs::path settingsFile = dir.file("TALVORN.txt", std::string(settings::kDefaultLine) + "\r\n");
    std::string settingsArg = "--settings=" + settingsFile.string();
};

// A supply that answers no reading: null in JSON, a line that says so in
// the table, exit 2; never a zero taken for a reading.
TEST_F(HonestFixture, NoAnswerIsNeverAZero)
{
    for (const char* device : {"sim:silent=28", "sim:garbage", "sim:wrong-echo", "sim:late"}) {
        SCOPED_TRACE(device);
        const CliRun json = runOnFakeClock({"status", "--json", "--device", device, settingsArg});
        EXPECT_EQ(json.status, 2);
        EXPECT_NE(json.out.find("\"answered\":false"), std::string::npos) << json.out;
        EXPECT_NE(json.out.find("\"voltage12V\":null"), std::string::npos) << json.out;
        EXPECT_EQ(json.out.find("\"0\""), std::string::npos) << json.out;
        EXPECT_NE(json.err.find("the supply answered no reading in 1 of its cycles"), std::string::npos) << json.err;

        const CliRun table = runOnFakeClock({"status", "--device", device, settingsArg});
        EXPECT_EQ(table.status, 2);
        EXPECT_NE(table.out.find("no reading: "), std::string::npos) << table.out;
        EXPECT_EQ(table.out.find("inputVoltage"), std::string::npos) << table.out;
    }
}

// The CSV log keeps a row for a cycle without a reading: its time and
// empty fields, a gap a spreadsheet shows as one, never a row of zeros.
TEST_F(HonestFixture, TheLogLeavesMissingReadingsEmpty)
{
    const fs::path csv = dir.path() / "log.csv";
    const CliRun r =
        runOnFakeClock({"watch", "--cycles", "2", "--device", "sim:garbage", "--csv", csv.string(), settingsArg});
    EXPECT_EQ(r.status, 2);
    const auto rows = lines(readFile(csv));
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_TRUE(std::regex_match(rows[i], std::regex(R"(\d{4}-\d\d-\d\dT[^,]+,{20})"))) << rows[i];
}

// Some registers answer, some never do: those are named, the others shown.
TEST_F(HonestFixture, RegistersThatNeverAnswerAreNamed)
{
    std::string text = readFile(KVRNS_TEST_DATA "/status.script");
    const std::string good = "00 83 02 40 2F 00 00 => 00 83 00 40 2F 0D D2";
    ASSERT_NE(text.find(good), std::string::npos);
    text.replace(text.find(good), good.size(), "00 83 02 40 2F 00 00 => 00 83 FF 40 2F 0D D2");
    const fs::path script = dir.file("partial.script", text);
    const CliRun r = runOnFakeClock({"status", "--device", "script:" + script.string(), settingsArg});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("  +12V2 output current          –\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  +12V2 output power            –\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  Output power                  –\n"), std::string::npos) << r.out;  // built on it
    EXPECT_NE(r.out.find("  +12V1 output current          10 A\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("no answer from the supply for current12V2 (register 0x2F)"), std::string::npos) << r.err;
}

// Unplugged during a run: the cycles without it say so and the run exits 2.
TEST_F(HonestFixture, ASupplyLostDuringTheRunIsNotReadFromMemory)
{
    const fs::path script =
        dir.file("lost.script", readFile(KVRNS_TEST_DATA "/status.script") + "00 90 00 00 00 00 00 => timeout\n");
    const CliRun r =
        runOnFakeClock({"status", "--json", "--cycles", "3", "--device", "script:" + script.string(), settingsArg});
    EXPECT_EQ(r.status, 2);
    const auto rows = lines(r.out);
    ASSERT_EQ(rows.size(), 3u) << r.out;
    EXPECT_NE(rows[0].find("\"answered\":true"), std::string::npos) << rows[0];  // the first answer repeats
    EXPECT_NE(rows[1].find("\"answered\":false"), std::string::npos) << rows[1];
    EXPECT_NE(rows[1].find("\"inputVoltage\":null"), std::string::npos) << rows[1];
}

// watch keeps its schedule: a cycle's own time of work is taken off the
// wait, so cycles finish exactly the interval apart; a cycle that ran
// past its slot skips the slots it missed.
TEST_F(HonestFixture, WatchKeepsAFixedSchedule)
{
    const CliRun r = runOnFakeClock(
        {"watch", "--json", "--cycles", "5", "--interval", "1", "--device", "sim:latency=20", settingsArg});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::regex cycleTime(R"re("time":"[^"]*T\d\d:\d\d:(\d\d\.\d{3}))re");
    std::vector<double> seconds;
    for (const auto& row : lines(r.out)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(row, m, cycleTime)) << row;
        seconds.push_back(std::stod(m[1]));
    }
    ASSERT_EQ(seconds.size(), 5u);
    for (std::size_t i = 2; i < seconds.size(); ++i) EXPECT_NEAR(seconds[i] - seconds[i - 1], 1.0, 1e-9) << i;
    // The interval less the cycle's work: the first cycle also delivered the
    // stored steps and rail mode, four exchanges more.
    ASSERT_EQ(r.pauses.size(), 4u);
    EXPECT_NEAR(r.pauses[0], 1.0 - 20 * 0.020, 1e-9);
    for (std::size_t i = 1; i < r.pauses.size(); ++i) EXPECT_NEAR(r.pauses[i], 1.0 - 16 * 0.020, 1e-9);

    const CliRun slow = runOnFakeClock(
        {"watch", "--json", "--cycles", "3", "--interval", "1", "--device", "sim:silent=8D", settingsArg});
    for (double pause : slow.pauses) {
        EXPECT_GT(pause, 0) << slow.out;
        EXPECT_LE(pause, 1.0);
    }
}

#if !defined(_WIN32)  // a folder closed by its mode or chattr: POSIX's
// An acknowledged change that cannot be stored: the user learns that the
// supply already runs it.
TEST_F(HonestFixture, AChangeTheSupplyTookButTheFileRefusedIsSaid)
{
    // Root writes files whatever their mode, but not into an immutable folder.
    const std::string folder = dir.path().string();
    const bool root = ::geteuid() == 0;
    if (root && std::system(("chattr +i '" + folder + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "cannot make " << folder << " immutable (chattr)";
    if (!root) fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    const CliRun tune = runOnFakeClock({"tune", "12V", "7", "--device", "sim", settingsArg});
    const CliRun rail = runOnFakeClock({"rail", "single", "--device", "sim", settingsArg});
    if (root) {
        EXPECT_EQ(std::system(("chattr -i '" + folder + "'").c_str()), 0);
    }
    fs::permissions(dir.path(), fs::perms::owner_all);
    EXPECT_EQ(tune.status, 1);
    EXPECT_NE(tune.err.find("the supply now runs +12V step 7, but it could not be stored: "), std::string::npos)
        << tune.err;
    EXPECT_EQ(rail.status, 1);
    EXPECT_NE(rail.err.find("the supply now runs a single +12V rail, but it could not be stored: "), std::string::npos)
        << rail.err;
}
#endif

// A stored step that is no step 1..9: said once, and the readings go on.
TEST_F(HonestFixture, AStepThatIsNoStepIsSaidOnceAndReadingGoesOn)
{
    std::string line(settings::kDefaultLine);
    line.replace(line.find(";5;5;5;"), 7, ";5;5abc;5;");
    const fs::path file = dir.file("bad.txt", line + "\r\n");
    const CliRun r = runOnFakeClock({"watch", "--json", "--cycles", "3", "--device", "sim",
                                     "--settings=" + file.string(), "--interval", "0.5", "--history", "off"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out).size(), 3u);
    EXPECT_NE(r.out.find("\"answered\":true"), std::string::npos);
    const std::string said =
        "kvrns-cli: the +5V fine-tune step in the settings (field 16, TuneStep5V) is \"5abc\", not a whole number from "
        "1 to 9; it was not sent to the supply\n";
    EXPECT_EQ(r.err, said);
}

}  // namespace
}  // namespace kvrns
