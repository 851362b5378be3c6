// The guardian's actions through a desktop that records what it is asked,
// and real commands started by the command runner.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "alerts/alert_fixtures.h"
#include "alerts/guardian.h"
#include "platform/files.h"

using namespace kvrns;
using namespace kvrns::alerts;
using kvrns::test::cycleAt;

namespace {

// Each notify call is kept in order with its key, so a notice that replaces an earlier one appears
// as a second entry with the same key. Set `refusal` to make powerOffRefusal return a reason.
// powerOff does nothing but count.
struct RecordingDesktop : Desktop {
    struct Shown {
        std::string key;
        Notice notice;
    };
    // One entry per notify call. Nothing is removed, so the size counts every notice the guardian
    // showed.
    std::vector<Shown> shown;
    std::string refusal;
    int powerOffs = 0;

    void notify(const std::string& key, const Notice& notice) override { shown.push_back({key, notice}); }
    std::string powerOffRefusal() override { return refusal; }
    // The out-parameter is ignored and the call always reports success, so `powerOffs` counts
    // exactly how many times the guardian went ahead with a power-off.
    bool powerOff(std::string*) override
    {
        ++powerOffs;
        return true;
    }
};

// Collects what the guardian and the command runner say through their sink. The mutex serialises
// appends and searches, so the sink can be called from more than one thread.
struct Said {
    std::mutex mutex;
    std::vector<std::string> lines;
    // The lambda captures `this`, so a Said must outlive whatever holds its sink. Each test
    // declares it before the Guardian or CommandRunner, so it is destroyed after them.
    std::function<void(const std::string&)> sink()
    {
        return [this](const std::string& line) {
            std::lock_guard lock(mutex);
            lines.push_back(line);
        };
    }
    // Substring match over every line said so far, so tests can check a fragment of a longer
    // message.
    bool contains(const std::string& part)
    {
        std::lock_guard lock(mutex);
        for (const auto& line : lines)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
};

// The stream after << is only evaluated when the expectation fails, so front() is read only when
// `errors` is non-empty. The file name passed here is the prefix the parser puts on its messages.
RuleSet rules(const std::string& toml)
{
    RuleSet set = parseRules(toml, "alerts.toml");
    EXPECT_TRUE(set.errors.empty()) << set.errors.front();
    return set;
}

// Fires above 95, clears only below 90, and asks for a power-off with a 30 s grace. The power-off
// tests below count seconds against that 30.
const char* kHotPowerOff = R"([[rule]]
name = "hot"
when = "temperature2 > 95"
clear = "temperature2 < 90"
actions = ["poweroff"]
grace = "30s"
)";

// One cycle at `t` seconds carrying only temperature2, given as text the way a reading arrives.
TickReport hot(double t, const char* degrees)
{
    return cycleAt(t, {{"temperature2", degrees}});
}

}  // namespace

TEST(Guardian, OneNotificationPerRuleReplacedAsItChanges)
{
    RecordingDesktop desktop;
    // The final `true` makes each notice offer the open-dashboard action. The test with `false`
    // gets no actions.
    Guardian guardian(builtInRules(), NumberLocale{'.'}, {&desktop, nullptr, {}, true});
    const warnings::Warning heat{warnings::WarningKind::OverTemperature, 0};
    const warnings::Warning ocp{warnings::WarningKind::OverCurrent, 3};
    // Both warnings fire on the first tick. Over-current comes first, following the order of the
    // built-in rules, and warning index 3 is shown as the +12V1 rail.
    guardian.tick(cycleAt(0, {{"temperature2", "99.5"}}, {heat, ocp}));
    guardian.tick(cycleAt(1, {{"temperature2", "99.5"}}, {heat, ocp}));  // still holding: nothing new
    // The heat warning is gone while over-current stays, so only over-temperature clears: 2 fired
    // notices + 1 cleared notice = 3.
    guardian.tick(cycleAt(2, {{"temperature2", "80"}}, {ocp}));

    ASSERT_EQ(desktop.shown.size(), 3u);
    EXPECT_EQ(desktop.shown[0].key, "rule:over-current");
    EXPECT_EQ(desktop.shown[0].notice.body, "over-current (now +12V1)");
    EXPECT_FALSE(desktop.shown[0].notice.critical);
    EXPECT_EQ(desktop.shown[1].key, "rule:over-temperature");
    EXPECT_EQ(desktop.shown[1].notice.body, "over-temperature (now 99.5°C)");
    EXPECT_TRUE(desktop.shown[1].notice.critical);
    // -1 keeps the critical notice up until it is replaced, unlike the cleared notice, which
    // expires after kClearedNoticeMs.
    EXPECT_EQ(desktop.shown[1].notice.expireMs, -1);
    // The clearing one replaces it (same key) and goes by itself.
    EXPECT_EQ(desktop.shown[2].key, "rule:over-temperature");
    EXPECT_EQ(desktop.shown[2].notice.summary, "KVRNS: over-temperature is over");
    EXPECT_FALSE(desktop.shown[2].notice.critical);
    EXPECT_EQ(desktop.shown[2].notice.expireMs, kClearedNoticeMs);
    for (const auto& shown : desktop.shown)
        EXPECT_EQ(shown.notice.actions,
                  (std::vector<std::pair<std::string, std::string>>{{kActionOpenDashboard, "Open dashboard"}}));
}

TEST(Guardian, ASilentSupplyIsCritical)
{
    RecordingDesktop desktop;
    Guardian guardian(builtInRules(), NumberLocale{'.'}, {&desktop, nullptr, {}, false});
    // Eleven silent cycles, 0 s to 10 s. The built-in supply rule needs 10 s, so it fires once, at
    // the last tick, and never again while the silence lasts.
    for (double t = 0; t <= 10; ++t) guardian.tick(kvrns::test::missingAt(t));
    ASSERT_EQ(desktop.shown.size(), 1u);
    EXPECT_EQ(desktop.shown[0].notice.summary, "KVRNS: supply not answering");
    EXPECT_EQ(desktop.shown[0].notice.body, "the supply has not answered for 10 s");
    EXPECT_TRUE(desktop.shown[0].notice.critical);
    EXPECT_TRUE(desktop.shown[0].notice.actions.empty());  // no dashboard to open
}

// The rule fires at 0 s, so with a 30 s grace the power-off falls due at 30 s. "Cleared first": 92
// at 10 s is not below 90, so nothing happens. 89 at 20 s clears the rule and drops the pending
// power-off. 97 at 40 s fires again and starts a new 30 s grace, so still nothing powers off. The
// tick at 31 s checks that the first case powers off only once.
TEST(Guardian, PowerOffAfterTheGraceNotBeforeAndNotWhenCalledOff)
{
    struct Case {
        const char* what;
        std::function<void(Guardian&)> between;  // after the rule fires at 0 s
        std::vector<TickReport> ticks;
        int powerOffs;
        const char* said;
    };
    const Case cases[] = {
        {"the grace runs out",
         {},
         {hot(10, "97"), hot(29, "97"), hot(30, "97"), hot(31, "97")},
         1,
         "powering the computer off"},
        {"still counting at 29 s", {}, {hot(10, "97"), hot(29.5, "96")}, 0, "powers off in 30 s"},
        {"cancelled",
         [](Guardian& g) { EXPECT_TRUE(g.cancelPowerOff("kvrns-cli alerts cancel")); },
         {hot(10, "97"), hot(40, "97")},
         0,
         "the power-off was cancelled (kvrns-cli alerts cancel)"},
        {"the condition clears first",
         {},
         {hot(10, "92"), hot(20, "89"), hot(40, "97")},
         0,
         "cleared: the power-off is called off"},
    };
    // A fresh desktop, Said and Guardian for each case, so counts and pending state never carry
    // over between cases.
    for (const Case& c : cases) {
        RecordingDesktop desktop;
        Said said;
        Guardian guardian(rules(kHotPowerOff), NumberLocale{'.'}, {&desktop, nullptr, said.sink(), false});
        guardian.tick(hot(0, "97"));
        ASSERT_TRUE(guardian.powerOffPending()) << c.what;
        // Runs after the rule has fired but before the later ticks, so a cancel lands while the
        // grace is still counting.
        if (c.between) c.between(guardian);
        for (const TickReport& tick : c.ticks) guardian.tick(tick);
        EXPECT_EQ(desktop.powerOffs, c.powerOffs) << c.what;
        EXPECT_TRUE(said.contains(c.said)) << c.what;
    }
}

TEST(Guardian, ThePowerOffCountdownIsCriticalWithCancel)
{
    RecordingDesktop desktop;
    Guardian guardian(rules(kHotPowerOff), NumberLocale{'.'}, {&desktop, nullptr, {}, false});
    // kHotPowerOff has no notify action, so every notice here comes from the countdown. Remaining
    // time at t=0,10,20 gives 30, 20, 10 s, then t=21..29 gives 9..1 s: 3 + 9 = 12 notices.
    for (double t = 0; t < 30; t += 1) guardian.tick(hot(t, "97"));
    ASSERT_FALSE(desktop.shown.empty());
    std::vector<std::string> summaries;
    for (const auto& shown : desktop.shown) {
        EXPECT_EQ(shown.key, "power-off");
        EXPECT_TRUE(shown.notice.critical);
        EXPECT_EQ(shown.notice.actions, (std::vector<std::pair<std::string, std::string>>{{kActionCancel, "Cancel"}}));
        summaries.push_back(shown.notice.summary);
    }
    // Every ten seconds, then each of the last ten.
    EXPECT_EQ(summaries.front(), "KVRNS will power this computer off in 30 s");
    EXPECT_EQ(summaries.size(), 12u);
    EXPECT_EQ(summaries.back(), "KVRNS will power this computer off in 1 s");
}

TEST(Guardian, APowerOffLogindDoesNotPermitIsRefusedAndSaid)
{
    RecordingDesktop desktop;
    desktop.refusal = "logind does not permit this user to power off unasked (CanPowerOff: challenge)";
    Said said;
    Guardian guardian(rules(kHotPowerOff), NumberLocale{'.'}, {&desktop, nullptr, said.sink(), false});
    guardian.tick(hot(0, "97"));
    // 60 s is past the 30 s grace. A non-empty refusal stops the call to powerOff, ends the
    // pending state, and is said with the rule's name.
    guardian.tick(hot(60, "97"));
    EXPECT_FALSE(guardian.powerOffPending());
    EXPECT_EQ(desktop.powerOffs, 0);
    EXPECT_TRUE(said.contains("alert \"hot\": the computer cannot be powered off: logind does not permit"));
}

namespace {

// A script that writes its environment's KVRNS_ variables and arguments to
// a file, then waits for as long as its first argument says.
struct ScriptDir {
    // Made unique by process id and test name, so tests running at the same time never share a
    // script or a log.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kvrns-alert-" + std::to_string(platform::processId()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
#if defined(_WIN32)
    std::filesystem::path action = dir / "action.cmd";
#else
    std::filesystem::path action = dir / "action";
#endif
    // The script appends its sorted KVRNS_ variables and an "args:" line to the file named by its
    // second argument. It then waits as long as its first argument says and exits with status 3,
    // which the runner is expected to report.
    ScriptDir()
    {
        std::filesystem::create_directories(dir);
#if defined(_WIN32)
        // `set` lists the variables sorted; ping waits about a second a count.
        std::ofstream(action) << "@echo off\r\n"
                                 "set KVRNS_>> \"%~2\"\r\n"
                                 "echo args: %*>> \"%~2\"\r\n"
                                 "if not \"%1\"==\"0\" ping -n %1 127.0.0.1 > nul\r\n"
                                 "exit 3\r\n";
#else
        std::ofstream(action) << "#!/bin/sh\n"
                                 "env | grep ^KVRNS_ | sort >> \"$2\"\n"
                                 "echo \"args: $*\" >> \"$2\"\n"
                                 "sleep \"$1\"\n"
                                 "exit 3\n";
        // Sets the permissions to owner read, write and execute only, so the runner can start the
        // script directly.
        std::filesystem::permissions(action, std::filesystem::perms::owner_all);
#endif
    }
    // Removes the log along with the script, so a rerun starts with an empty log.
    ~ScriptDir()
    {
        std::filesystem::remove_all(dir);
    }
    // Reads the whole log in binary, so nothing is translated beyond the CR removal below.
    std::string log()
    {
        std::ifstream in(dir / "log", std::ios::binary);
        std::string text(std::istreambuf_iterator<char>(in), {});
        std::erase(text, '\r');  // a .cmd file writes CR LF
        return text;
    }
};

}  // namespace

TEST(CommandAction, RunsTheArgumentListWithTheEventInItsEnvironment)
{
    ScriptDir scripts;
    Said said;
    CommandRunner runner(said.sink());
    // The command is a TOML list of literal strings: the script, a wait of 0, and the log path.
    const std::string toml =
        "[[rule]]\nname = \"watts\"\nwhen = \"outputPower > 500\"\nactions = [\"command\"]\n"
        "command = ['" +
        scripts.action.string() + "', '0', '" + (scripts.dir / "log").string() + "']\n";
    // There is no desktop, so only the command action can run.
    Guardian guardian(rules(toml), NumberLocale{'.'}, {nullptr, &runner, said.sink(), false});
    guardian.tick(cycleAt(0, {{"outputPower", "612"}}));
    // Waiting for the first run to end keeps the two log entries in order, and keeps the second
    // start from being refused as "still running".
    runner.waitAll();
    // 400 is no longer above 500. The rule has no `clear` key, so it clears as soon as its
    // condition stops holding, giving the "cleared" run.
    guardian.tick(cycleAt(1, {{"outputPower", "400"}}));
    runner.waitAll();
    EXPECT_EQ(scripts.log(),
              "KVRNS_CONDITION=outputPower > 500\nKVRNS_EVENT=fired\nKVRNS_RULE=watts\n"
              "KVRNS_TIME=2026-01-01T00:00:00Z\nKVRNS_TIME_MS=1767225600000\nKVRNS_VALUE=612\n"
              "args: 0 " +
                  (scripts.dir / "log").string() +
                  "\n"
                  "KVRNS_CONDITION=outputPower > 500\nKVRNS_EVENT=cleared\nKVRNS_RULE=watts\n"
                  "KVRNS_TIME=2026-01-01T00:00:01Z\nKVRNS_TIME_MS=1767225601000\nKVRNS_VALUE=400\n"
                  "args: 0 " +
                  (scripts.dir / "log").string() + "\n");
    // Its exit status 3 is said, once per run.
    EXPECT_TRUE(said.contains("alert \"watts\": its command " + scripts.action.string() + " ended with exit status 3"));
}

TEST(CommandAction, OneRunAtATimeATimeLimitAndAProgramThatIsNotThere)
{
    ScriptDir scripts;
    Said said;
    CommandRunner runner(said.sink());
    // A 30 s wait in the script against a 300 ms limit, so only the limit can end the run within
    // the test.
    CommandRun slow{"slow", {scripts.action.string(), "30", (scripts.dir / "log").string()}, {}, 300};
    EXPECT_TRUE(runner.start(slow));
    // A second start of the same run while the first is going is refused and said, not queued.
    EXPECT_FALSE(runner.start(slow));  // the first still runs
    EXPECT_TRUE(said.contains("alert \"slow\": its command " + slow.argv[0] + " is still running; not started again"));
    runner.waitAll();  // ended by the 300 ms limit, not after 30 s
    EXPECT_TRUE(said.contains("took longer than 300ms and was stopped"));
    EXPECT_TRUE(runner.start(slow));  // free again
    runner.waitAll();

    // A program that does not exist makes start return false at once. The reason is said after
    // "could not be started:".
    EXPECT_FALSE(runner.start({"gone", {"/nonexistent/psu-hot"}, {}, 1000}));
    EXPECT_TRUE(said.contains("alert \"gone\": its command /nonexistent/psu-hot could not be started: "));
#if !defined(_WIN32)
    EXPECT_TRUE(said.contains("could not be started: No such file"));
#endif
}

#if !defined(_WIN32)  // /bin/echo; on Windows nothing but a .cmd file goes through cmd.exe
TEST(CommandAction, NoShellReadsTheArguments)
{
    ScriptDir scripts;
    Said said;
    CommandRunner runner(said.sink());
    const std::string marker = (scripts.dir / "injected").string();
    // The arguments go straight to echo with no shell in between, so ";" and "$(...)" stay literal
    // text and the marker file is never created.
    EXPECT_TRUE(runner.start({"quoted", {"/bin/echo", "; touch " + marker, "$(touch " + marker + ")"}, {}, 5000}));
    runner.waitAll();
    EXPECT_FALSE(std::filesystem::exists(marker));
}
#endif
