/*
 * Tests the command-line program by calling cli::run in-process with captured streams, a clock
 * that always returns 0 and a fixed wall clock. The device is simulated or scripted, and each test
 * has its own settings file. The tests pin the exact output of status, frames, tune, rail and
 * list. They also pin the exit statuses: 0 on success, 1 for bad arguments or unusable files, 2
 * when no supply is found, and 3 when the supply does not confirm a change or answers out of
 * range. Settings must reach the file only after an acknowledged exchange. Parts that need POSIX
 * use FIFOs, file modes and the real binary with XDG_CONFIG_HOME.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>

#include "app/cli/cli.h"
#include "settings/settings.h"
#include "support/system.h"
#include "support/temp_dir.h"

namespace kvrns {
namespace {

namespace fs = std::filesystem;
using test::readFile;

// The exit status and everything written to the two streams during one run.
struct CliResult {
    int status;
    std::string out, err;
};

CliResult runCli(std::vector<std::string> args)
{
    std::ostringstream out, err;
    // clock always returns 0.0, so every reading's age comes out as 0, as in "ageSeconds":0.000
    // and "(0.0 s ago)".
    cli::Environment env{.out = out, .err = err, .locale = NumberLocale{}, .clock = [] { return 0.0; }};
    // 2026-01-01T00:00:00.250Z, so the cycle's time stamp is known.
    env.wallClock = [] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(1767225600250)); };
    // All output goes through env, so a test can compare out and err as whole strings.
    const int status = cli::run(args, env);
    return {status, out.str(), err.str()};
}

// KVRNS_TEST_DATA must be a string literal, joined to "/status.script" at compile time. The
// script: prefix selects a scripted device.
const std::string kStatusScript = std::string("script:") + KVRNS_TEST_DATA "/status.script";
const std::string kDefault(settings::kDefaultLine);

struct CliFixture : testing::Test {
    test::TempDir dir;
    // Written with CRLF, like the default file the program creates itself in the CliProcess test.
    fs::path settingsFile = dir.file("TALVORN.txt", kDefault + "\r\n");
    std::string settingsArg = "--settings=" + settingsFile.string();

    // Writes the text to s.script in the test folder and returns a --device value that names it.
    std::string script(const std::string& text) { return "script:" + dir.file("s.script", text).string(); }
};

TEST_F(CliFixture, StatusJsonIsTheWholeDerivedPicture)
{
    // Pins the time zone so the stamp's offset is +00:00.
    test::useUtc();
    const auto r = runCli({"status", "--device", kStatusScript, "--json", settingsArg});
    EXPECT_EQ(r.status, 0) << r.err;
    // Rated power stays "0650" as text here, while the table prints 650. The field order is part
    // of the format.
    EXPECT_EQ(r.out,
              "{\"time\":\"2026-01-01T00:00:00.250+00:00\",\"cycle\":1,\"ageSeconds\":0.000,\"answered\":true,"
              "\"inputVoltage\":\"230.00\",\"inputCurrent\":\"1.25\",\"inputWatt\":\"271.28\",\"powerFactor\":\"0.94\","
              "\"current3V3\":\"5\",\"current5V\":\"4\",\"current12V1\":\"10\",\"current12V2\":\"8.2\","
              "\"voltage3V3\":\"3.3\",\"voltage5V\":\"5\",\"voltage12V\":\"12\",\"voltage12V2\":\"12\","
              "\"temperature\":\"45\",\"temperature2\":\"45\",\"ratedPower\":\"0650\",\"outputPower\":\"255\","
              "\"efficiency\":\"94\",\"efficiencyGauge\":\"94\",\"loadPercent\":\"39\",\"warnings\":[]}\n");
}

TEST_F(CliFixture, StatusReportsWarningsPerCycle)
{
    // Two cycles with interval 0. The simulated values push current5V and temperature2 over their
    // limits.
    const auto r = runCli({"status", "--device", "sim:current5V=23,temperature2=101", "--json", "--cycles", "2",
                           "--interval", "0", settingsArg});
    EXPECT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        // Both warnings, in this order, must appear on every line, not only the first.
        EXPECT_NE(line.find("\"warnings\":[\"over-current +5V\",\"over-temperature\"]"), std::string::npos) << line;
    }
    EXPECT_EQ(count, 2);
}

#if !defined(_WIN32)  // FIFOs and /dev are POSIX's
// Files the programs are pointed at must be regular files of a sane size:
// a FIFO would hang the open, /dev/zero would fill the memory.
TEST_F(CliFixture, SpecialFilesAreRefusedByName)
{
    const fs::path fifo = dir.path() / "pipe";
    // 0600 lets only the owner read and write. A return of 0 means the pipe exists.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.path().string();
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    const Case cases[] = {
        {{"status", "--device", "sim", "--settings", fifo.string()},
         fifo.string() + " is not a regular file (a FIFO, a socket or a device)"},
        {{"status", "--device", "sim", "--settings", "/dev/zero"},
         "/dev/zero is not a regular file (a FIFO, a socket or a device)"},
        {{"status", "--device", "sim", "--settings", folder}, folder + " is a directory"},
        {{"status", "--device", "script:" + fifo.string(), settingsArg},
         fifo.string() + ": cannot read the script file: it is not a regular file"},
        {{"status", "--device", "script:/dev/urandom", settingsArg},
         "/dev/urandom: cannot read the script file: it is not a regular file"},
        {{"watch", "--device", "sim", "--cycles", "1", "--csv", fifo.string(), settingsArg},
         fifo.string() + " is not a regular file (a FIFO, a socket or a device); choose a file"},
        {{"watch", "--device", "sim", "--cycles", "1", "--csv", folder, settingsArg}, folder + " is a directory"},
    };
    for (const Case& c : cases) {
        const auto r = runCli(c.args);
        // Every case has at least four arguments, so args[3] is in range.
        EXPECT_EQ(r.status, 1) << c.args[3];
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    // One byte over kMaxFileBytes. The message quotes 1048576, so the constant and the message
    // must agree.
    const fs::path huge = dir.file("huge.txt", std::string(settings::kMaxFileBytes + 1, '5'));
    const auto r = runCli({"status", "--device", "sim", "--settings", huge.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(huge.string() + " is larger than 1048576 bytes"), std::string::npos) << r.err;
}
#endif

// A step the supply answers that it cannot run is no confirmation: it is
// said, and nothing is stored.
TEST_F(CliFixture, AnAnsweredStepOutsideTheRangeIsNotStored)
{
    // Read first, so the file can be compared byte for byte afterwards.
    const std::string before = readFile(settingsFile);
    const auto r =
        runCli({"tune", "12V", "7", "--device", script("00 82 03 40 23 07 00 => 00 82 00 40 23 FF\n"), settingsArg});
    // Status 3, the same as for an unacknowledged change, and the settings file is not written.
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "the supply answered +12V step 255, which is outside 1 to 9; nothing is stored\n");
    EXPECT_EQ(readFile(settingsFile), before);
}

// A negative step is a step out of range, not an unknown option; a
// configuration folder that cannot be created is said as such.
TEST_F(CliFixture, MessagesSayWhatIsWrong)
{
    // "-1" must be read as the step value even though it starts with a dash.
    const auto negative = runCli({"tune", "12V", "-1", "--device", "sim", settingsArg});
    EXPECT_EQ(negative.status, 1);
    EXPECT_EQ(negative.err, "kvrns-cli: fine-tune step '-1' is outside 1 to 9\n");
#if !defined(_WIN32)  // a folder made unwritable by its mode, and the XDG folders
    const fs::path locked = dir.path() / "locked";
    fs::create_directory(locked);
    // Root ignores file modes, so the folder is made immutable with chattr instead. Without chattr
    // the test is skipped rather than passing falsely.
    const bool root = ::geteuid() == 0;
    if (root && std::system(("chattr +i '" + locked.string() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "cannot make a folder immutable (chattr)";
    // Read and enter only: the folder can be listed, but nothing can be created in it.
    if (!root) fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    std::ostringstream out, err;
    cli::Environment env{.out = out, .err = err, .locale = NumberLocale{}, .clock = [] { return 0.0; }};
    const std::string config = locked.string();
    // Only XDG_CONFIG_HOME is answered. Every other variable, HOME included, reads as unset.
    env.getenv = [&config](const char* name) -> const char* {
        return std::string(name) == "XDG_CONFIG_HOME" ? config.c_str() : nullptr;
    };
    // Points to a folder that does not exist, so no settings file is found beside the program and
    // the per-user folder is used.
    env.executableFolder = dir.path() / "no-portable-settings-here";
    const int status = cli::run({"status", "--device", "sim"}, env);
    // Undone whatever happened, or the temporary folder could not be removed.
    if (root) {
        EXPECT_EQ(std::system(("chattr -i '" + locked.string() + "'").c_str()), 0);
    }
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_EQ(status, 1);
    // The per-user folder is XDG_CONFIG_HOME/kvrns, and the system's reason follows the colon.
    EXPECT_NE(err.str().find("cannot create the folder " + (locked / "kvrns").string() + ": "), std::string::npos)
        << err.str();
#endif
}

TEST_F(CliFixture, StatusTableHasLabelsAndUnitsGroupedAsTheSupplyIs)
{
    const auto r = runCli({"status", "--device=" + kStatusScript, settingsArg});
    EXPECT_EQ(r.status, 0) << r.err;
    // Drops the first line, the cycle header with its time, which is checked separately below.
    const std::string table = r.out.substr(r.out.find('\n') + 1);
    // Rail powers are derived: 3.3 V × 5 A = 16.50 W, 12 V × 10 A = 120.00 W and 12 V × 8.2 A =
    // 98.40 W. The rated power's leading zero is dropped.
    EXPECT_EQ(table,
              "  AC input voltage              230.00 V\n"
              "  AC input current              1.25 A\n"
              "  AC input power                271.28 W\n"
              "  AC input power factor         0.94\n"
              "  +3.3V output voltage          3.3 V\n"
              "  +3.3V output current          5 A\n"
              "  +3.3V output power            16.50 W\n"
              "  +5V output voltage            5 V\n"
              "  +5V output current            4 A\n"
              "  +5V output power              20.00 W\n"
              "  +12V1 output voltage          12 V\n"
              "  +12V1 output current          10 A\n"
              "  +12V1 output power            120.00 W\n"
              "  +12V2 output voltage          12 V\n"
              "  +12V2 output current          8.2 A\n"
              "  +12V2 output power            98.40 W\n"
              "  Temperature 1                 45 °C\n"
              "  Temperature 2                 45 °C\n"
              "  Rated power                   650 W\n"
              "  Output power                  255 W\n"
              "  Efficiency                    94 %\n"
              "  Load                          39 %\n"
              "  Warnings                      none\n");
    EXPECT_TRUE(r.out.starts_with("cycle 1 at 2026-01-01T")) << r.out;
    EXPECT_NE(r.out.find(" (0.0 s ago)\n"), std::string::npos) << r.out;
}

TEST_F(CliFixture, FramesShowEveryExchange)
{
    const auto r = runCli({"frames", "--device", kStatusScript, settingsArg});
    EXPECT_EQ(r.status, 0) << r.err;
    // The first exchange must be at offset 0. "> " marks what was sent and "< " the answer, one
    // line each.
    EXPECT_EQ(r.out.find("> 00 82 03 40 25 05 00\n< 00 82 00 40 25 05 00\n"), 0u) << r.out;
    EXPECT_NE(r.out.find("> 00 83 02 40 28 00 00\n< 00 83 00 40 28 00 CE\n"), std::string::npos);
}

TEST_F(CliFixture, TuneStoresTheAcknowledgedStep)
{
    // The script answers exactly this request with this reply.
    const auto r =
        runCli({"tune", "12V", "6", "--device", script("00 82 03 40 23 06 00 => 00 82 00 40 23 06\n"), settingsArg});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "+12V fine-tune step 6 in force\n");
    // A rewritten file ends every value with ';', the last included, and keeps CRLF.
    EXPECT_EQ(readFile(settingsFile),
              "0;22;22;35;35;22;22;35;35;3.9;6.1;13.8;3.75;5.70;13.10;5;5;6;3.30;5.00;12.00;1;0;0;\r\n");
}

TEST_F(CliFixture, UnacknowledgedChangesStoreNothing)
{
    for (const auto& args :
         {std::vector<std::string>{"tune", "3.3V", "4"}, std::vector<std::string>{"rail", "single"}}) {
        auto full = args;
        full.insert(full.end(), {"--device", script("# silent\n"), settingsArg});
        const auto r = runCli(full);
        EXPECT_EQ(r.status, 3) << args[0];
        EXPECT_NE(r.err.find("did not acknowledge"), std::string::npos) << r.err;
        // The file is unchanged, not even rewritten with a trailing ';'.
        EXPECT_EQ(readFile(settingsFile), kDefault + "\r\n");
    }
}

TEST_F(CliFixture, RailSetsTheFieldsTheLeverSets)
{
    // Two acknowledged exchanges, and the same script serves both single and multi.
    const auto ackSingle =
        script("00 82 03 40 26 01 00 => 00 82 00 40 26 01\n00 82 03 40 26 02 00 => 00 82 00 40 26 02\n");
    auto r = runCli({"rail", "single", "--device", ackSingle, settingsArg});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(settingsFile),
              "0;22;22;50;35;22;22;50;35;3.9;6.1;13.8;3.75;5.70;13.10;5;5;5;3.30;5.00;12.00;0;0;0;\r\n");
    r = runCli({"rail", "multi", "--device", ackSingle, settingsArg});
    EXPECT_EQ(r.status, 0) << r.err;
    // Back to the default values, now written with the trailing ';'. So multi restores every field
    // that single changed.
    EXPECT_EQ(readFile(settingsFile), kDefault + ";\r\n");
}

TEST_F(CliFixture, ErrorsSayWhatIsWrong)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // Three values, far fewer than a settings line holds.
    const fs::path shortFile = dir.file("short.txt", "0;1;2");
    // Status 2 is used for a missing supply whichever command asks. A settings file named by
    // --settings that does not exist gets the same message as an unreadable one.
    const Case cases[] = {
        {{"status", "--device", "sim:unplugged", settingsArg}, 2, "no power supply found\n"},
        {{"list", "--device", "sim:unplugged"}, 2, "no power supply found\n"},
        {{"tune", "12V", "5", "--device", "sim:unplugged", settingsArg}, 2, "no power supply found\n"},
        {{"status", "--device", "usb"}, 1, "kvrns-cli: --device 'usb' is not one of auto | hid"},
        {{"status", "--device", "script:/nonexistent.script"}, 1, "/nonexistent.script: cannot read the script file"},
        {{"status", "--device", "sim:smoke"}, 1, "unknown simulated fault 'smoke'"},
        {{"status", "--device"}, 1, "--device needs a value"},
        {{"status", "--cycles", "0"}, 1, "--cycles takes a whole number of 1 or more, not '0'"},
        {{"status", "--interval", "soon"}, 1, "--interval takes a duration up to a day"},
        {{"frobnicate"}, 1, "unknown command 'frobnicate'"},
        {{"status", "--colour"}, 1, "unknown argument '--colour'"},
        {{"tune", "12V", "0", "--device", "sim", settingsArg}, 1, "fine-tune step '0' is outside 1 to 9"},
        {{"tune", "12V", "10", "--device", "sim", settingsArg}, 1, "fine-tune step '10' is outside 1 to 9"},
        {{"tune", "7V", "5", "--device", "sim", settingsArg}, 1, "unknown rail '7V'"},
        {{"rail", "double", "--device", "sim", settingsArg}, 1, "rail takes single or multi"},
        {{"status", "--device", "sim", "--settings", shortFile.string()},
         1,
         "short.txt: The File permission denied or read only (the settings hold 3 values"},
        {{"status", "--device", "sim", "--settings", (dir.path() / "none.txt").string()},
         1,
         "The File permission denied or read only"},
    };
    for (const auto& c : cases) {
        const auto r = runCli(c.args);
        // Only part of each message is matched, and stdout must stay empty.
        EXPECT_EQ(r.status, c.status) << c.args[0] << ' ' << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

TEST_F(CliFixture, ReadOnlySettingsAreNeverHalfWritten)
{
    // Owner read only, so the write after the acknowledged step fails.
    fs::permissions(settingsFile, fs::perms::owner_read);
    const auto r =
        runCli({"tune", "12V", "6", "--device", script("00 82 03 40 23 06 00 => 00 82 00 40 23 06\n"), settingsArg});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("The File permission denied or read only"), std::string::npos) << r.err;
    // The acknowledged change is not half-written: the file keeps its old bytes.
    EXPECT_EQ(readFile(settingsFile), kDefault + "\r\n");
}

TEST(CliList, ShowsPathAndIdentifiers)
{
    const auto r = runCli({"list", "--device", "sim"});
    EXPECT_EQ(r.status, 0);
    // The device path and its identifiers, separated by a tab.
    EXPECT_EQ(r.out, "sim:0\t04d8:f590\n");
}

#if !defined(_WIN32)  // the XDG folders, through env(1)
// The real program, as a script would call it.
CliResult runProcess(const std::string& commandLine)
{
    // The command line is run as a shell command. err is left empty in the result.
    const test::CommandResult result = test::runCommand(commandLine);
    return {result.status, result.output, {}};
}

TEST(CliProcess, StatusCreatesPerUserSettingsAndExitsByOutcome)
{
    test::TempDir dir;
    // HOME is removed and XDG_CONFIG_HOME points at the temporary folder, so the settings can only
    // go there.
    const std::string env = "env -u HOME XDG_CONFIG_HOME=" + dir.path().string() + " ";
    const auto ok = runProcess(env + KVRNS_CLI_PATH " status --json --device " + kStatusScript);
    EXPECT_EQ(ok.status, 0) << ok.out;
    EXPECT_NE(ok.out.find("\"outputPower\":\"255\""), std::string::npos) << ok.out;
    // The first run creates kvrns/TALVORN.txt holding the default line with CRLF.
    EXPECT_EQ(readFile(dir.path() / "kvrns" / "TALVORN.txt"), kDefault + "\r\n");

    const auto none = runProcess(env + KVRNS_CLI_PATH " status --device sim:unplugged");
    // Status 2 comes through the real exit code, with the message in the captured output.
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.out, "no power supply found\n");
}
#endif

}  // namespace
}  // namespace kvrns
