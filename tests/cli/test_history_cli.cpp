// kvrns-cli watch keeps its cycles; history and energy read them back. In
// process, on a clock that moves only when the program waits.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "app/cli/cli_internal.h"
#include "cli/cli_runner.h"
#include "cli/process.h"
#include "settings/settings.h"
#include "support/temp_dir.h"

namespace kvrns {
namespace {

namespace fs = std::filesystem;
using test::lines;
using test::readFile;
using test::runOnFakeClock;

// A supply whose load steps after three cycles (+12V1 from 10 A to 20 A),
// with a fare of 0.30 and 0.5 kg CO2 per kWh in the settings.
struct SteppingSupply : ::testing::Test {
    // Each test gets a fresh fixture and so a fresh folder, and the history file holds only the
    // six cycles SetUp records.
    test::TempDir dir;
    fs::path history = dir.path() / "history.sqlite";
    std::string settingsArg, deviceArg;

    void SetUp() override
    {
        std::string script = readFile(KVRNS_TEST_DATA "/status.script");
        const std::string amps = "00 83 02 40 2C 00 00 => 00 83 00 40 2C 40 D9      # 10 A\n";
        const auto at = script.find(amps);
        ASSERT_NE(at, std::string::npos);
        // The script's single 10 A exchange becomes three, followed by one answering 20 A, so the
        // first three cycles read 10 A and the rest 20 A, as the checks below expect.
        script.replace(at, amps.size(), amps + amps + amps + "00 83 02 40 2C 00 00 => 00 83 00 40 2C 80 DA # 20 A\n");
        deviceArg = "script:" + dir.file("stepping.script", script).string();
        std::string line(settings::kDefaultLine);
        // Replaces the last ';1;0;0' of the default line (6 characters) with the CO2 and fare
        // values the struct comment names.
        line.replace(line.rfind(";1;0;0"), 6, ";1;0.5;0.30");
        settingsArg = "--settings=" + dir.file("TALVORN.txt", line + "\r\n").string();
        // Six cycles one second apart on the fake clock, recorded to history before each test
        // starts.
        const auto watch = runOnFakeClock({"watch", "--cycles", "6", "--interval", "1", "--device", deviceArg,
                                           settingsArg, "--history", history.string()});
        ASSERT_EQ(watch.status, 0) << watch.err;
    }

    // The program run ten seconds after the first cycle.
    test::CliRun later(std::vector<std::string> args)
    {
        args.push_back("--history=" + history.string());
        test::FakeClock clock;
        // clock.now of 10 is the second the energy reset below counts from.
        clock.now = 10;
        return runOnFakeClock(args, clock);
    }
};

TEST_F(SteppingSupply, EnergyIsTheIntegralOfTheSteppingPower)
{
    // The JSON form prints one line per recorded cycle, six in all.
    const auto cycles = lines(later({"history", "--since", "1m", "--json"}).out);
    ASSERT_EQ(cycles.size(), 6u);
    // inputWatt of the first and the last cycle, one on each side of the step.
    const double low = nlohmann::json::parse(cycles[0])["inputWatt"];
    const double high = nlohmann::json::parse(cycles[5])["inputWatt"];
    ASSERT_GT(high, low + 100) << "the load did not step";
    // Two seconds at the low power, one stepping up, two at the high one.
    const double joules = 2 * low + (low + high) / 2 + 2 * high;

    const auto json = later({"energy", "--json", settingsArg});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto energy = nlohmann::json::parse(json.out);
    // Dividing by 3.6e6 gives kWh; cost and CO2 scale that by the settings' 0.30 and 0.5.
    EXPECT_NEAR(double(energy["sinceReset"]["kWh"]), joules / 3.6e6, 1e-12);
    EXPECT_NEAR(double(energy["today"]["cost"]), joules / 3.6e6 * 0.30, 1e-12);
    EXPECT_NEAR(double(energy["thisMonth"]["co2Kg"]), joules / 3.6e6 * 0.5, 1e-12);

    const auto text = later({"energy", settingsArg});
    ASSERT_EQ(text.status, 0) << text.err;
    const auto rows = lines(text.out);
    ASSERT_EQ(rows.size(), 4u) << text.out;
    // These seconds of power round to 0.000 kWh at three decimals, so the text shows zeros while
    // the JSON holds the exact figures.
    EXPECT_TRUE(rows[0].starts_with("today            0.000 kWh  cost 0.00  CO2 0.00 kg")) << rows[0];
    EXPECT_NE(rows[3].find("since reset      0.000 kWh  cost 0.00  CO2 0.00 kg  (from 2026-01-01T00:00:00.000"),
              std::string::npos)
        << rows[3];

    // A reset counts from now: nothing since.
    const auto reset = later({"energy", "--reset", "--json", settingsArg});
    ASSERT_EQ(reset.status, 0) << reset.err;
    const auto after = nlohmann::json::parse(reset.out);
    EXPECT_TRUE(std::string(after["sinceReset"]["from"]).starts_with("2026-01-01T00:00:10.000"));
    EXPECT_EQ(double(after["sinceReset"]["kWh"]), 0.0);
    // The reset moves only sinceReset; today still holds the six cycles' energy.
    EXPECT_GT(double(after["today"]["kWh"]), 0.0);
}

TEST_F(SteppingSupply, HistoryPrintsTheCyclesOrTheirSteps)
{
    const auto json = later({"history", "--since", "1m", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto cycles = lines(json.out);
    ASSERT_EQ(cycles.size(), 6u) << json.out;
    // Row indices match the cycles: rows 0 to 2 come before the step and rows 3 to 5 after it.
    EXPECT_NE(cycles[0].find("\"answered\":true,\"inputVoltage\":230,"), std::string::npos) << cycles[0];
    EXPECT_NE(cycles[2].find("\"current12V1\":10,"), std::string::npos) << cycles[2];
    EXPECT_NE(cycles[3].find("\"current12V1\":20,"), std::string::npos) << cycles[3];

    // A one-minute step gathers all six cycles into one row after the header: 6 cycles, 6
    // answered, and the +12V1 current's least 10, mean (3×10 + 3×20)/6 = 15 and greatest 20.
    const auto csv = later({"history", "--since", "2026-01-01T00:00Z", "--step", "1m", "--csv"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    const auto rows = lines(csv.out);
    ASSERT_EQ(rows.size(), 2u) << csv.out;
    EXPECT_TRUE(rows[0].starts_with("time,until,cycles,answered,energy_wh,inputVoltage_min,inputVoltage_mean,"));
    EXPECT_NE(rows[1].find(",6,6,"), std::string::npos) << rows[1];
    EXPECT_NE(rows[1].find(",10,15,20,"), std::string::npos)
        << "the +12V1 current's least, mean and greatest: " << rows[1];

    // Up to the third second, three lines come back, and the text form shows the +12V rail at 10
    // A.
    const auto text = later({"history", "--until", "2026-01-01T00:00:03+00:00", "--since", "1h"});
    ASSERT_EQ(text.status, 0) << text.err;
    ASSERT_EQ(lines(text.out).size(), 3u) << text.out;
    EXPECT_NE(text.out.find("  +12V 12 V 10 A/8.2 A  "), std::string::npos) << text.out;
}

TEST(HistoryCli, RealDatesAndOffsetsAreTaken)
{
    struct Case {
        const char* text;
        std::int64_t ms;
    };
    // An offset moves the instant by its size: the same wall time at +14:00 and at -12:00 lies
    // 1796126400000 − 1796032800000 = 93,600,000 ms, that is 26 hours, apart.
    const Case cases[] = {
        {"2024-02-29T12:00Z", 1709208000000},
        {"2026-12-01T00:00+14:00", 1796032800000},
        {"2026-12-01T00:00-12:00", 1796126400000},
        {"2026-12-31T23:59:59Z", 1798761599000},
    };
    for (const Case& c : cases) EXPECT_EQ(cli::absoluteTimeMs(c.text), c.ms) << c.text;
}

TEST(HistoryCli, BadRequestsAreSaidByName)
{
    const struct {
        std::vector<std::string> args;
        const char* said;
    } cases[] = {
        {{"history", "--since", "yesterday", "--history=off"}, "--since takes a time ago (90s, 10m, 1h, 2d, 1w)"},
        {{"history", "--step", "0s", "--history=off"}, "--step takes a duration such as 500ms"},
        {{"history", "--since", "1h", "--until", "2h", "--history=off"}, "--until must come after --since"},
        {{"history", "--json", "--csv"}, "--json and --csv do not go together"},
        {{"energy", "--since", "1h"}, "--since is for history, not energy"},
        {{"status", "--history", "off"}, "--history is for watch, serve, mqtt, history and energy, not status"},
        {{"watch", "--reset"}, "--reset is for energy, not watch"},
        {{"history", "--history", "/nonexistent/h.sqlite"}, "no history has been recorded at /nonexistent/h.sqlite"},
        {{"energy", "--history", "off"}, "--history off: there is no history to read"},
        // Dates and offsets that do not exist.
        {{"history", "--since", "2026-02-30T00:00", "--history=off"}, "--since takes a time ago"},
        {{"history", "--since", "2025-02-29T00:00", "--history=off"}, "--since takes a time ago"},
        {{"history", "--since", "2026-04-31T00:00Z", "--history=off"}, "--since takes a time ago"},
        {{"history", "--until", "2026-12-01T24:00", "--history=off"}, "--until takes a time ago"},
        {{"history", "--until", "2026-12-01T00:00:61", "--history=off"}, "--until takes a time ago"},
        {{"history", "--since", "2026-12-01T00:00+99:99", "--history=off"}, "--since takes a time ago"},
        {{"history", "--since", "2026-12-01T00:00-14:30", "--history=off"}, "--since takes a time ago"},
    };
    // Each bad request, run in process, exits 1 and names the option at fault. A day past its
    // month's end, hour 24, second 61 or an offset out of range is refused just like any other
    // unreadable --since or --until.
    for (const auto& c : cases) {
        const auto run = test::runCli(c.args);
        EXPECT_EQ(run.status, 1) << c.args[0] << ' ' << c.args[1];
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace kvrns
