// kvrns-cli beside a running dashboard, both as real processes in a session
// of their own (temporary folder, configuration folder and user name).
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>

#include "app/owner/json_value.h"
#include "cli/process.h"
#include "protocol/telemetry.h"

namespace kvrns {
namespace {

namespace fs = std::filesystem;
using test::lines;
using test::readFile;

// One finished run of kvrns-cli: its exit status and everything it wrote to stdout and stderr,
// read back from the files after it ended.
struct CliRun {
    int status;
    std::string out, err;
};

class CliSession {
public:
    // home_ is declared before user_ and env_, so it is built first and its path is ready when
    // env_ is filled. Every folder the programs look up (temporary, runtime, configuration, home)
    // points into it, and QT_QPA_PLATFORM=offscreen lets the dashboard start with no display.
    CliSession()
        : user_("kvrns-test-" + std::to_string(std::random_device{}())),
          env_{"QT_QPA_PLATFORM=offscreen",
               "TMPDIR=" + home_.path().string(),
               "XDG_RUNTIME_DIR=" + home_.path().string(),
               "XDG_CONFIG_HOME=" + (home_.path() / "config").string(),
               "HOME=" + home_.path().string(),
               "USER=" + user_}
    {
    }
    fs::path socket() const { return home_.path() / "kvrns" / "dashboard.socket"; }
    fs::path settingsFile() const { return home_.path() / "config" / "kvrns" / "TALVORN.txt"; }

    // With waitForSocket false it returns true at once; otherwise it returns true only once the
    // socket exists, within eventually's 20 s. Assigning dashboard_ destroys any dashboard started
    // before, which kills it if it still runs.
    bool startDashboard(const std::string& device = "sim", bool waitForSocket = true)
    {
        dashboard_ = std::make_unique<test::Process>(std::vector<std::string>{KVRNS_GUI_PATH, "--device", device}, env_,
                                                     home_.path() / "gui.out", home_.path() / "gui.err");
        return !waitForSocket || test::eventually([&] { return fs::exists(socket()); });
    }
    test::Process& dashboard() { return *dashboard_; }

    // Unlike cli(), this returns the process still running, for tests that act on the dashboard
    // while the command line reads from it; the caller chooses the output files.
    std::unique_ptr<test::Process> startCli(std::vector<std::string> args, const fs::path& out, const fs::path& err)
    {
        args.insert(args.begin(), KVRNS_CLI_PATH);
        return std::make_unique<test::Process>(args, env_, out, err);
    }
    fs::path home() const { return home_.path(); }

    // Blocks until the run ends, at most wait's 30 s before the run is killed. Every call writes
    // over the same cli.out and cli.err, so one run's text is read before the next starts.
    CliRun cli(std::vector<std::string> args)
    {
        args.insert(args.begin(), KVRNS_CLI_PATH);
        const fs::path out = home_.path() / "cli.out", err = home_.path() / "cli.err";
        test::Process cli(args, env_, out, err);
        const int status = cli.wait();
        return {status, readFile(out), readFile(err)};
    }

private:
    test::TempDir home_;
    std::string user_;
    std::vector<std::string> env_;
    // Declared last, so destroyed first: the dashboard is killed and reaped before home_ and its
    // folders go.
    std::unique_ptr<test::Process> dashboard_;
};

// One dashboard serves every test of the suite, so a test that changes its settings puts them
// back, as the rail test does at its end.
class WithDashboard : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        session_ = new CliSession;
        ASSERT_TRUE(session_->startDashboard()) << readFile(session_->home() / "gui.err");
    }
    static void TearDownTestSuite()
    {
        delete session_;  // kills the dashboard
        session_ = nullptr;
    }
    static CliSession* session_;
};
CliSession* WithDashboard::session_ = nullptr;

TEST_F(WithDashboard, StatusAndWatchReadFromIt)
{
    const CliRun status = session_->cli({"status", "--json"});
    ASSERT_EQ(status.status, 0) << status.err;
    EXPECT_EQ(status.err, "kvrns-cli: reading from the running dashboard (simulated supply)\n");
    const auto json = owner::parseJson(lines(status.out).at(0));
    ASSERT_TRUE(json) << status.out;
    for (const auto& field : kTelemetryFields) EXPECT_TRUE(json->contains(field.name)) << field.name;
    EXPECT_EQ(json->at("ratedPower"), "0650");

    // Two cycles a tenth of a second apart: exactly two JSON lines, and the note that the
    // dashboard was read.
    const CliRun watch = session_->cli({"watch", "--json", "--cycles", "2", "--interval", "0.1"});
    ASSERT_EQ(watch.status, 0) << watch.err;
    EXPECT_EQ(lines(watch.out).size(), 2u);
    EXPECT_NE(watch.err.find("reading from the running dashboard"), std::string::npos);

    // The simulated supply of the command line's own is its own business.
    const CliRun own = session_->cli({"status", "--device", "sim", "--json"});
    ASSERT_EQ(own.status, 0) << own.err;
    EXPECT_EQ(own.err.find("dashboard"), std::string::npos) << own.err;
}

TEST_F(WithDashboard, ChangesGoThroughItsEngineAndAreStored)
{
    const CliRun rail = session_->cli({"rail", "single"});
    ASSERT_EQ(rail.status, 0) << rail.err;
    EXPECT_EQ(rail.out, "single +12V rail in force\n");
    EXPECT_NE(rail.err.find("stored by the dashboard in " + session_->settingsFile().string()), std::string::npos)
        << rail.err;
    // The dashboard writes the stored line into the configuration folder the session set, ending
    // it with CR LF.
    EXPECT_EQ(readFile(session_->settingsFile()),
              "0;22;22;50;35;22;22;50;35;3.9;6.1;13.8;3.75;5.70;13.10;5;5;5;3.30;5.00;12.00;0;0;0;\r\n");

    const CliRun tune = session_->cli({"tune", "12V", "7"});
    ASSERT_EQ(tune.status, 0) << tune.err;
    EXPECT_EQ(tune.out, "+12V fine-tune step 7 in force\n");
    // The same line as after the rail change except for one field, where 5 has become 7, the step
    // just tuned.
    EXPECT_EQ(readFile(session_->settingsFile()),
              "0;22;22;50;35;22;22;50;35;3.9;6.1;13.8;3.75;5.70;13.10;5;5;7;3.30;5.00;12.00;0;0;0;\r\n");

    // Restores the multi-rail setting for the tests that share this dashboard.
    const CliRun back = session_->cli({"rail", "multi"});
    EXPECT_EQ(back.status, 0) << back.err;
}

TEST_F(WithDashboard, FramesNeedTheSupplyToThemselves)
{
    // Frames need the supply alone: with a dashboard holding it, the run exits 1 and prints
    // nothing on stdout.
    const CliRun frames = session_->cli({"frames"});
    EXPECT_EQ(frames.status, 1);
    EXPECT_NE(frames.err.find("the running dashboard owns the supply"), std::string::npos) << frames.err;
    EXPECT_TRUE(frames.out.empty());
}

// A supply over temperature opens the warning window, which nobody here
// closes: the dashboard goes on reading, and watch gets every cycle once,
// in order, each a new reading.
TEST(HotSupply, WatchGoesOnWhileTheWarningWindowIsOpen)
{
    CliSession session;
    // The simulated supply reports its second temperature at 105, which the first status must
    // already show as over-temperature.
    ASSERT_TRUE(session.startDashboard("sim:temperature2=105"));
    const CliRun first = session.cli({"status", "--json"});
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_NE(first.out.find("over-temperature"), std::string::npos) << first.out;

    const CliRun watch = session.cli({"watch", "--json", "--cycles", "5"});
    ASSERT_EQ(watch.status, 0) << watch.err;
    // No cycle was reported missed while the window stayed open.
    EXPECT_EQ(watch.err.find("missed"), std::string::npos) << watch.err;
    const auto rows = lines(watch.out);
    ASSERT_EQ(rows.size(), 5u) << watch.out;
    std::vector<double> cycles;
    std::vector<std::string> times, readings;
    for (const auto& row : rows) {
        const auto json = owner::parseJson(row);
        ASSERT_TRUE(json) << row;
        cycles.push_back(json->at("cycle").get<double>());
        times.push_back(json->at("time").get<std::string>());
        std::string values;
        for (const auto& field : kTelemetryFields) values += json->at(std::string(field.name)).get<std::string>() + ";";
        readings.push_back(values);
        EXPECT_NE(row.find("\"warnings\":[\"over-temperature\"]"), std::string::npos) << row;
    }
    // Each row is checked against the one before it: the cycle number is one higher, the time
    // string is greater (a lexical comparison), and the telemetry values, joined with ';', differ.
    for (std::size_t i = 1; i < rows.size(); ++i) {
        EXPECT_EQ(cycles[i], cycles[i - 1] + 1) << rows[i];
        EXPECT_GT(times[i], times[i - 1]);
        EXPECT_NE(readings[i], readings[i - 1]) << "a cycle repeated: " << rows[i];
    }
}

// The dashboard ends while status reads from it: the cycles after it say
// that nothing answered, and the run exits 2, never printing zeros.
TEST(DashboardGone, StatusAfterTheDashboardEndedSaysSo)
{
    CliSession session;
    ASSERT_TRUE(session.startDashboard());
    const fs::path out = session.home() / "status.out", err = session.home() / "status.err";
    // Three cycles, started in the background so the dashboard can be killed once the first row,
    // read from it, has been written.
    auto status = session.startCli({"status", "--json", "--cycles", "3"}, out, err);
    ASSERT_TRUE(test::eventually([&] { return !lines(readFile(out)).empty(); })) << readFile(err);
    session.dashboard().signal(SIGKILL);
    session.dashboard().wait();
    EXPECT_EQ(status->wait(), 2) << readFile(err);
    const auto rows = lines(readFile(out));
    ASSERT_EQ(rows.size(), 3u) << readFile(out);
    EXPECT_NE(rows[0].find("\"answered\":true"), std::string::npos) << rows[0];
    for (std::size_t i = 1; i < rows.size(); ++i) {
        EXPECT_NE(rows[i].find("\"answered\":false"), std::string::npos) << rows[i];
        // No field of a row that went unanswered holds the string "0".
        EXPECT_EQ(rows[i].find("\"0\""), std::string::npos) << rows[i];
    }
    EXPECT_NE(readFile(err).find("opening the supply here instead"), std::string::npos) << readFile(err);
}

// A private folder that is not private: the dashboard says why and runs in
// the user's cache folder instead, where kvrns-cli finds it; nothing of
// theirs listens in the folder others may enter.
TEST(UnsafeFolder, TheDashboardMovesToTheCacheFolderAndIsFoundThere)
{
    CliSession session;
    fs::create_directories(session.home() / "kvrns");
    // The dashboard's folder is made beforehand as 0750, readable and enterable by the group, so
    // it is not private.
    fs::permissions(session.home() / "kvrns", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    session.startDashboard("sim", false);
    const fs::path err = session.home() / "gui.err";
    // The socket it moves to: .cache/kvrns-<uid> under the session's HOME.
    const fs::path moved = session.home() / ".cache" / ("kvrns-" + std::to_string(::getuid())) / "dashboard.socket";
    ASSERT_TRUE(test::eventually([&] { return fs::exists(moved); })) << readFile(err);
    // The socket is there a moment before the dashboard has said why.
    EXPECT_TRUE(test::eventually([&] {
        return readFile(err).find("may be entered by other users") != std::string::npos;
    })) << readFile(err);
    EXPECT_NE(readFile(err).find("instead"), std::string::npos) << readFile(err);
    EXPECT_TRUE(session.dashboard().running());
    EXPECT_FALSE(fs::exists(session.socket()));

    const CliRun status = session.cli({"status", "--json"});
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_NE(status.err.find("reading from the running dashboard"), std::string::npos) << status.err;
}

TEST(DashboardGone, ASocketLeftBehindIsNoDashboard)
{
    CliSession session;
    ASSERT_TRUE(session.startDashboard());
    session.dashboard().signal(SIGKILL);
    session.dashboard().wait();
    // SIGKILL cannot be caught, so the dashboard could not remove its socket: the file stays, with
    // nothing listening on it.
    ASSERT_TRUE(fs::exists(session.socket()));
    // Nobody answers there: the command line looks for the supply itself.
    const CliRun status = session.cli({"status", "--device", "hid"});
    EXPECT_EQ(status.err.find("dashboard"), std::string::npos) << status.err;
    // Any status but 1, the status kvrns-cli gave above when a dashboard held the supply; with no
    // real supply attached, the run may still end with 2.
    EXPECT_NE(status.status, 1) << status.err;
}

}  // namespace
}  // namespace kvrns
