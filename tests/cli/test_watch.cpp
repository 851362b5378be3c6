/*
 * Tests the watch command end to end, along with the option parsing it shares with status, frames,
 * serve and mqtt. The tests run the CLI either through test::Process, which starts the real binary
 * at KVRNS_CLI_PATH, or through test::runCli, in both cases against the simulated device. Each
 * test gets its own settings file holding the default line, then reads back stdout, stderr and the
 * CSV log. expectCompleteRow fixes the row shape the CSV tests accept. The killing and appending
 * tests rely on rows being written one at a time, with the header written only into a new file.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>

#include "app/cli/cli_internal.h"
#include "app/cli/csv_log.h"
#include "cli/cli_runner.h"
#include "cli/process.h"
#include "settings/settings.h"
#include "support/system.h"

namespace kvrns {
namespace {

namespace fs = std::filesystem;
using test::lines;
using test::readFile;
using test::runCli;

// Matches a stamp with milliseconds and a numeric offset, such as one ending in .250+00:00.
// regex_match needs the whole field to match, so no text may come before or after it.
const std::regex kIsoTime(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)");
// Taken from CsvLog itself, so a change to the column list changes what these tests expect without
// editing them.
const std::string kHeader = cli::CsvLog::header();

// Each test gets its own temporary folder. The settings file holds the default line ended by CRLF,
// and log.csv is only a path that is not created here.
struct WatchFixture : testing::Test {
    test::TempDir dir;
    fs::path settingsFile = dir.file("TALVORN.txt", std::string(settings::kDefaultLine) + "\r\n");
    std::string settingsArg = "--settings=" + settingsFile.string();
    fs::path csv = dir.path() / "log.csv";
};

// A complete row: a time stamp, 19 readings that are numbers, the warnings.
void expectCompleteRow(const std::string& row)
{
    // Splits on every comma and ignores quotes. For example "t,1,2" gives "t", "1" and "2", and a
    // trailing comma adds a final empty field.
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t comma; (comma = row.find(',', start)) != std::string::npos; start = comma + 1)
        fields.push_back(row.substr(start, comma - start));
    fields.push_back(row.substr(start));
    // 21 fields: the time stamp at 0, the readings at 1 to 19, and the warnings at 20, which is
    // not checked further.
    ASSERT_EQ(fields.size(), 21u) << row;
    EXPECT_TRUE(std::regex_match(fields[0], kIsoTime)) << fields[0];
    for (std::size_t i = 1; i <= 19; ++i) {
        char* end = nullptr;
        // strtod leaves end at the first character it could not use, so "230.0" passes while
        // "230.0x" or an empty field fails.
        std::strtod(fields[i].c_str(), &end);
        EXPECT_TRUE(!fields[i].empty() && *end == '\0') << "field " << i << " of " << row;
    }
}

TEST_F(WatchFixture, KilledMidRunTheLogLosesAtMostItsLastRow)
{
    // Runs the real binary as a child at a 20 ms interval with no cycle limit, so it stops only
    // when killed.
    test::Process watch(
        {KVRNS_CLI_PATH, "watch", "--device", "sim", "--interval", "0.02", "--csv", csv.string(), settingsArg}, {},
        dir.path() / "out", dir.path() / "err");
    // Waits for at least 8 lines, the header plus 7 rows, before killing. If they never come,
    // stderr is shown.
    ASSERT_TRUE(test::eventually([&] { return lines(readFile(csv)).size() >= 8; })) << readFile(dir.path() / "err");
    // SIGKILL cannot be caught, so the process may die in the middle of a write. The expected wait
    // status is 128 plus the signal number.
    watch.signal(SIGKILL);
    EXPECT_EQ(watch.wait(), 128 + SIGKILL);

    const std::string text = readFile(csv);
    auto rows = lines(text);
    ASSERT_GE(rows.size(), 8u);
    EXPECT_EQ(rows.front(), kHeader);
    // A file that does not end in a newline was still being written, and only that last line may
    // be incomplete.
    if (text.back() != '\n') rows.pop_back();  // the row under way when it died
    for (std::size_t i = 1; i < rows.size(); ++i) expectCompleteRow(rows[i]);
}

TEST_F(WatchFixture, TerminationEndsItBetweenCycles)
{
#if defined(_WIN32)
    // Ctrl+Break reaches only a program attached to a console, and under
    // wine a program started by a test has none.
    GTEST_SKIP() << "console control events need a console";
#endif
    // Both signals must end the loop the same way. Each run gets output files named after its
    // signal number, so the runs do not mix.
    for (const int sig : {SIGTERM, SIGINT}) {
        const fs::path outFile = dir.path() / ("out" + std::to_string(sig));
        const fs::path errFile = dir.path() / ("err" + std::to_string(sig));
        test::Process watch({KVRNS_CLI_PATH, "watch", "--json", "--device", "sim", "--interval", "0.05", settingsArg},
                            {}, outFile, errFile);
        // Waits for at least three JSON lines at a 50 ms interval, so the loop is well under way
        // before the signal.
        ASSERT_TRUE(test::eventually([&] { return lines(readFile(outFile)).size() >= 3; }));
        watch.signal(sig);
        // Exit 0 means the signal was taken as a request to stop, not as a crash.
        EXPECT_EQ(watch.wait(), 0) << readFile(errFile);
        const std::string out = readFile(outFile);
        // The last line must be whole: the signal takes effect only between cycles, so no JSON
        // object is cut off.
        EXPECT_EQ(out.back(), '\n');
        for (const auto& line : lines(out)) EXPECT_TRUE(line.starts_with("{\"time\":") && line.ends_with("]}")) << line;
    }
}

TEST_F(WatchFixture, RowsAppendUnderOneHeader)
{
    // Two runs of two cycles each go into the same file, and each run prints one line per cycle on
    // stdout.
    for (int run = 0; run < 2; ++run) {
        const auto r = runCli(
            {"watch", "--device", "sim", "--cycles", "2", "--interval", "0.01", "--csv", csv.string(), settingsArg});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(lines(r.out).size(), 2u);
    }
    const auto rows = lines(readFile(csv));
    // One header plus 2 × 2 rows is 5 lines, so the second run must not write the header again.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], kHeader);
    for (std::size_t i = 1; i < rows.size(); ++i) expectCompleteRow(rows[i]);
}

TEST_F(WatchFixture, ARowCutShortStaysOnItsOwnLine)
{
    // A header followed by a row with no trailing newline, like the file a killed run leaves
    // behind.
    const std::string cut = kHeader + "\n2024-05-01T12:00:00.000+00:00,230.0";
    test::TempDir other;
    const fs::path file = other.file("cut.csv", cut);
    const auto r = runCli({"watch", "--device", "sim", "--cycles", "1", "--csv", file.string(), settingsArg});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = lines(readFile(file));
    // The partial row is kept as it was and the new row starts on a line of its own, so the writer
    // must add a newline before appending.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], "2024-05-01T12:00:00.000+00:00,230.0");
    expectCompleteRow(rows[2]);
}

TEST_F(WatchFixture, AFileWithOtherColumnsIsLeftAlone)
{
    const fs::path file = dir.file("other.csv", "date,kWh\n2024-05-01,3\n");
    const auto r = runCli({"watch", "--device", "sim", "--cycles", "1", "--csv", file.string(), settingsArg});
    // Exit 1 with nothing on stdout: the header is checked before any cycle runs, and the file's
    // bytes stay untouched.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("holds other columns"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(readFile(file), "date,kWh\n2024-05-01,3\n");
}

TEST_F(WatchFixture, EachLineCarriesItsTime)
{
    test::useUtc();
    // 86400250 ms is 86400 s (one day) plus 250 ms after the epoch. The stamp therefore reads
    // midnight with a .250 fraction and, under useUtc, a +00:00 offset.
    const auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(86400250));
    const auto json = runCli({"watch", "--json", "--device", "sim", "--cycles", "1", settingsArg}, 0, when);
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_TRUE(json.out.starts_with(
        "{\"time\":\"1970-01-02T00:00:00.250+00:00\",\"cycle\":1,\"answered\":true,\"inputVoltage\":"))
        << json.out;
    // The simulated device with current5V set to 23 raises the +5V over-current warning. The text
    // line starts with the stamp followed by two spaces.
    const auto text = runCli({"watch", "--device", "sim:current5V=23", "--cycles", "1", settingsArg}, 0, when);
    EXPECT_TRUE(text.out.starts_with("1970-01-02T00:00:00.250+00:00  ")) << text.out;
    EXPECT_NE(text.out.find("warnings: over-current +5V\n"), std::string::npos) << text.out;
}

TEST(CsvFields, QuotedOnlyWhenTheyMustBe)
{
    // A field is quoted only if it holds a comma or a quote, and any inner quote is doubled. An
    // empty field stays empty.
    const std::pair<std::string, std::string> cases[] = {
        {"230.00", "230.00"}, {"a,b", "\"a,b\""}, {"say \"hi\"", "\"say \"\"hi\"\"\""}, {"", ""}};
    for (const auto& [in, out] : cases) EXPECT_EQ(cli::csvField(in), out);
    // A number written with ',' as its decimal separator comes out with a dot for the CSV.
    EXPECT_EQ(cli::machineNumber("230,50", NumberLocale{','}), "230.50");
}

// One unit for durations everywhere; a bare number keeps each command's
// old meaning.
TEST(WatchOptions, IntervalsTakeAUnit)
{
    const struct {
        const char* command;
        const char* interval;
        double seconds;
    } cases[] = {{"status", "500", 0.5},  {"status", "500ms", 0.5}, {"frames", "2s", 2},    {"status", "0", 0},
                 {"watch", "1.5", 1.5},   {"watch", "1500ms", 1.5}, {"watch", "2.5s", 2.5}, {"serve", "1m", 60},
                 {"serve", "0.5h", 1800}, {"watch", "1d", 86400}};
    // A bare number means milliseconds for status (500 is 0.5 s) and seconds for watch (1.5 is 1.5
    // s). With units, 0.5h is 1800 s and 1d is 86400 s. Status accepts 0, which watch refuses in
    // the next test.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(cli::intervalSeconds(cli::parseCommandLine({c.command, "--interval", c.interval})), c.seconds)
            << c.command << ' ' << c.interval;
}

TEST(WatchOptions, BadValuesSayWhatIsWrong)
{
    // 2d is over the one-day limit. 8e-8m is 8e-8 × 60 s, or 4.8 µs, which is not a whole
    // millisecond. For status, 0.5 fails because a bare number must be whole milliseconds. Port
    // 70000 is above 65535.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"watch", "--interval", "0"},
         "--interval takes a duration up to a day, such as 500ms, 1s, 2.5s or 1m (a "
         "bare number is seconds for watch), not '0'"},
        {{"watch", "--interval", "-1"}, "not '-1'"},
        {{"watch", "--interval", "0,5"}, "not '0,5'"},
        {{"watch", "--interval", "2d"}, "not '2d'"},
        {{"watch", "--interval", "5 s"}, "not '5 s'"},
        {{"serve", "--interval", "soon"}, "not 'soon'"},
        // Above 0, but no whole millisecond: no interval at all (found by fuzzing).
        {{"watch", "--interval", "8e-8m"}, "not '8e-8m'"},
        {{"watch", "--interval", "0.4ms"}, "not '0.4ms'"},
        {{"status", "--interval", "0.5"}, "(a bare number is whole milliseconds for status), not '0.5'"},
        {{"status", "--csv", "x.csv"}, "--csv is for watch, not status"},
        {{"serve", "--prometheus-textfile", "x.prom"}, "--prometheus-textfile is for watch, not serve"},
        {{"watch", "--listen", "127.0.0.1:1"}, "--listen is for serve, not watch"},
        {{"list", "--record", "t.script"}, "--record is for the commands that talk to the supply"},
        {{"watch", "--csv="}, "--csv needs a value"},
        {{"serve", "--device", "sim", "--listen", "9877"}, "--listen takes HOST:PORT"},
        {{"serve", "--device", "sim", "--listen", "::1:9877"}, "--listen takes HOST:PORT"},
        {{"serve", "--device", "sim", "--listen", "127.0.0.1:70000"}, "--listen takes HOST:PORT"},
        {{"status", "--web-token-file", "t"}, "--web-token-file is for serve, not status"},
        {{"serve", "--device", "sim", "--web-token-file", "/no/such/token"}, "--web-token-file /no/such/token"},
        {{"watch", "--broker", "127.0.0.1"}, "--broker is for mqtt, not watch"},
        {{"serve", "--tls"}, "--tls is for mqtt, not serve"},
    };
    // Every case must exit with 1, name the fault on stderr and print nothing on stdout. Only part
    // of each message is matched.
    for (const auto& [args, message] : cases) {
        const auto r = runCli(args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

TEST(MqttOptions, BadValuesSayWhatIsWrong)
{
#if KVRNS_WITH_MQTT
    // Used only in builds with MQTT support. Each case must name the option at fault, and a
    // missing password file is named by its path.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"mqtt", "--device", "sim", "--broker", "host:99999"}, "the port is a number from 1 to 65535"},
        {{"mqtt", "--device", "sim", "--broker", "h", "--password-file", "p"}, "--password-file goes with --user"},
        {{"mqtt", "--device", "sim", "--broker", "h", "--topic-prefix", "a/+"}, "--topic-prefix takes topic levels"},
        {{"mqtt", "--device", "sim", "--broker", "h", "--user", "u", "--password-file", "/no/such/file"},
         "/no/such/file"},
    };
#else
    // A build without libmosquitto says so, whatever is asked.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"mqtt", "--device", "sim", "--broker", "h"}, "this build has no MQTT"},
    };
#endif
    for (const auto& [args, message] : cases) {
        const auto r = runCli(args);
        // Every case in both branches has at least five arguments, so args[4], the broker value,
        // is in range.
        EXPECT_EQ(r.status, 1) << args[4];
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

}  // namespace
}  // namespace kvrns
