// kvrns-cli against a supply made of a real kernel's HID device: hidapi's
// enumeration, hidraw's reads and writes, and the device going away and
// coming back, as a user with a real supply meets them. Runs as root inside
// the virtual machine tests/hidraw/run_in_qemu.sh boots; KVRNS_HIDRAW_MODE
// says how the supply is plugged in (uhid or gadget).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/process.h"
#include "device/frame_text.h"
#include "support/temp_dir.h"
#include "tests/hidraw/virtual_supply.h"

namespace kvrns::hidraw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::lines;
using test::Process;
using test::readFile;
using test::TempDir;

// The result of one CLI run: its exit status and the full text it wrote to standard output and
// standard error. A status of -1 means no wait result has been stored yet.
struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Only the exact value "gadget" selects gadget mode; an unset variable or any other value selects
// uhid.
PlugMode plugMode()
{
    const char* mode = std::getenv("KVRNS_HIDRAW_MODE");
    return mode && std::string(mode) == "gadget" ? PlugMode::Gadget : PlugMode::Uhid;
}

std::string statusScript()
{
    // The shared status script that the supply replays and that the script device replays in
    // comparison runs.
    return readFile(fs::path(KVRNS_TEST_DATA) / "status.script");
}

// The script with every line for `request` taken out: a silent register.
std::string withoutRequest(const std::string& script, const std::string& request)
{
    // A line is kept only if it does not start with the request. With request "00 83 02 40 2C",
    // the line "00 83 02 40 2C 00 00 => ..." is dropped.
    std::string result;
    for (const auto& line : lines(script))
        if (line.rfind(request, 0) != 0) result += line + "\n";
    return result;
}

// The whole 65-byte report a frame text stands for.
Report reportOf(const std::string& frameText)
{
    // Zero-initialised first, so every byte after the frame text stays zero.
    Report report{};
    device::frameTextToBytes(frameText, report, report.size());
    return report;
}

std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix)
{
    // Collects the lines that start with the prefix, in their original order.
    std::vector<std::string> found;
    for (const auto& line : lines(text))
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
}

// The output of `frames` without the cycle's time, which no two runs share.
std::string withoutCycleTimes(const std::string& text)
{
    // Drops every line that starts with "cycle " and keeps the rest, in order.
    std::string result;
    for (const auto& line : lines(text))
        if (line.rfind("cycle ", 0) != 0) result += line + "\n";
    return result;
}

class RealHid : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test works on its own copy of the packaged settings, inside its own temporary
        // directory.
        settings_ = dir_.path() / "TALVORN.txt";
        fs::copy_file(fs::path(KVRNS_SOURCE_DIR) / "packaging/TALVORN.txt", settings_);
        // A user without root reads it in one test.
        fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    }

    // The supply is plugged in before it is returned, so its hidraw node already exists when the
    // CLI runs.
    std::unique_ptr<VirtualSupply> plugged(const std::string& script)
    {
        auto supply = std::make_unique<VirtualSupply>(plugMode(), device::ScriptSupply::fromText(script));
        supply->plug();
        return supply;
    }

    fs::path scriptFile(const std::string& script) { return dir_.file("supply.script", script); }

    std::vector<std::string> cliArgs(std::vector<std::string> args, const fs::path& settings)
    {
        // The CLI binary goes first and the settings option goes last, after the caller's
        // arguments.
        args.insert(args.begin(), KVRNS_CLI_PATH);
        args.insert(args.end(), {"--settings", settings.string()});
        return args;
    }

    CliRun cli(std::vector<std::string> args, std::vector<std::string> prefix = {})
    {
        return cliWith(std::move(args), settings_, std::move(prefix));
    }

    CliRun cliWith(std::vector<std::string> args, const fs::path& settings, std::vector<std::string> prefix = {})
    {
        auto argv = cliArgs(std::move(args), settings);
        // The prefix goes in front of the binary, so a wrapper such as env or setpriv runs the
        // CLI.
        argv.insert(argv.begin(), prefix.begin(), prefix.end());
        // Every run writes to the same two files, so each run overwrites the previous one's
        // output. Runs must therefore happen one after another.
        const fs::path out = dir_.path() / "out.txt", err = dir_.path() / "err.txt";
        Process process(argv, {}, out, err);
        CliRun run;
        run.status = process.wait(60s);
        run.out = readFile(out);
        run.err = readFile(err);
        return run;
    }

    std::string storedLine() { return readFile(settings_); }

    TempDir dir_;
    fs::path settings_;
};

TEST_F(RealHid, ListFindsTheSupplyAtItsHidrawNode)
{
    if (plugMode() == PlugMode::Uhid) {
        // Uhid mode expects no udev daemon, which it checks by the absence of udev's control
        // socket.
        ASSERT_FALSE(fs::exists("/run/udev/control")) << "a udev daemon is running";
    }
    auto supply = plugged(statusScript());

    const CliRun list = cli({"list", "--device", "hid"});

    EXPECT_EQ(list.status, 0) << list.err;
    // Exactly one line, the node, a tab and the vendor and product ids, so only this one supply is
    // listed.
    EXPECT_EQ(list.out, supply->hidrawNode() + "\t04d8:f590\n");
}

TEST_F(RealHid, StatusAndFramesOverHidrawMatchTheSameScriptReplayed)
{
    const std::string script = statusScript();
    auto supply = plugged(script);
    const fs::path replay = scriptFile(script);
    // The replay run gets its own copy of the settings, so both runs start from the same stored
    // line without sharing a file.
    const fs::path replaySettings = dir_.file("replay.txt", storedLine());

    const CliRun hid = cli({"frames", "--device", "hid"});
    const CliRun scripted = cliWith({"frames", "--device", "script:" + replay.string()}, replaySettings);
    ASSERT_EQ(hid.status, 0) << hid.err;
    // Both runs must print the same frames and results, apart from the cycle time lines.
    EXPECT_EQ(withoutCycleTimes(hid.out), withoutCycleTimes(scripted.out));

    // Every request shown reached the device, whole: the report-ID byte, the
    // frame, zeros to the end of the 65 bytes.
    const auto shown = linesStartingWith(hid.out, "> ");
    const auto received = supply->requests();
    ASSERT_EQ(shown.size(), received.size());
    for (std::size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(received[i], reportOf(shown[i].substr(2))) << "exchange " << i << ": " << shown[i];

    const CliRun hidJson = cli({"status", "--device", "hid", "--json"});
    const CliRun scriptedJson = cliWith({"status", "--device", "script:" + replay.string(), "--json"}, replaySettings);
    ASSERT_EQ(hidJson.status, 0) << hidJson.err;
    auto fromHid = nlohmann::json::parse(hidJson.out), fromScript = nlohmann::json::parse(scriptedJson.out);
    for (auto* reading : {&fromHid, &fromScript}) {
        // These two fields depend on when the run happened, so they are removed before the two
        // readings are compared.
        reading->erase("time");
        reading->erase("ageSeconds");
    }
    EXPECT_EQ(fromHid, fromScript);
}

TEST_F(RealHid, SilentRegisterCostsOneWaitPerCycle)
{
    // With these lines removed, the supply gives no answer to that request.
    auto supply = plugged(withoutRequest(statusScript(), "00 83 02 40 2C"));

    const auto started = std::chrono::steady_clock::now();
    const CliRun frames = cli({"frames", "--device", "hid", "--cycles", "4", "--interval", "100"});
    const auto elapsed = std::chrono::steady_clock::now() - started;

    // A cycle gives up at the first wait; the next tick finds the supply
    // again and the one after reads it.
    std::size_t waits = 0, waitsThisCycle = 0;
    // A cycle's waits are counted up to the line that starts that cycle's "cycle " report; there
    // the count is checked and reset.
    for (const auto& line : lines(frames.out)) {
        if (line == "< timeout") ++waits, ++waitsThisCycle;
        if (line.rfind("cycle ", 0) == 0) {
            EXPECT_LE(waitsThisCycle, 1u) << frames.out;
            waitsThisCycle = 0;
        }
    }
    EXPECT_EQ(waits, 2u) << frames.out;
    EXPECT_TRUE(linesStartingWith(frames.out, "< failed").empty()) << frames.out;
    // The waits were the kernel's own, not made up by the program.
    EXPECT_GE(elapsed, waits * 1500ms);
    EXPECT_EQ(frames.status, 2) << "a cycle without a reading: " << frames.err;
}

TEST_F(RealHid, UnplugDuringReadEndsItAndReplugGetsTheSettingsAgain)
{
    auto supply = plugged(statusScript());
    supply->unplugOnRequest(reportOf("00 83 02 40 2C 00 00"));
    const fs::path out = dir_.path() / "frames.txt", err = dir_.path() / "frames.err";
    // Started without waiting, so the test can replug the supply while the frames command is still
    // running.
    Process frames(cliArgs({"frames", "--device", "hid", "--cycles", "6", "--interval", "1000"}, settings_), {}, out,
                   err);

    // Blocks for up to 30 s until the supply reports that it has been unplugged.
    ASSERT_TRUE(supply->waitFor([](const auto&, bool plugged) { return !plugged; }, 30s));
    // Clearing first means the requests checked below are only those sent after the replug.
    supply->clearRequests();
    supply->plug();  // back at once, as a loose cable does
    frames.wait(60s);

    const std::string shown = readFile(out);
    // The read that was cut off ended in exactly one failure, not in a wait that ran to its limit.
    EXPECT_EQ(linesStartingWith(shown, "< failed").size(), 1u) << shown;
    EXPECT_TRUE(linesStartingWith(shown, "< timeout").empty()) << "the read waited out its limit:\n" << shown;
    EXPECT_NE(readFile(err).find("supply found again"), std::string::npos) << readFile(err);

    // The supply that came back may have been powered off: the stored steps
    // and rail mode go to it before anything else.
    const auto received = supply->requests();
    // At least one request must follow the four delivery frames, and those four must come first
    // and in this order.
    ASSERT_GE(received.size(), 5u);
    const std::vector<std::string> delivery = {"00 82 03 40 25 05 00", "00 82 03 40 24 05 00", "00 82 03 40 23 05 00",
                                               "00 82 03 40 26 02 00"};
    for (std::size_t i = 0; i < delivery.size(); ++i) EXPECT_EQ(received[i], reportOf(delivery[i])) << i;
}

TEST_F(RealHid, StatusWithoutSupplyExitsTwo)
{
    // No supply is plugged in here, so the CLI finds no device.
    const CliRun status = cli({"status", "--device", "hid"});

    EXPECT_EQ(status.status, 2);
    EXPECT_EQ(status.err, "no power supply found\n");
}

TEST_F(RealHid, TuneAndRailReachTheDeviceExactlyAndAreStoredOnceAcknowledged)
{
    // The status script with one added answer for the tune request, so the supply acknowledges it.
    const std::string acknowledging = statusScript() + "00 82 03 40 23 06 00 => 00 82 00 40 23 06\n";
    struct Case {
        std::vector<std::string> command;
        std::string script;
        std::string frame;
        int status;
        std::string stored;  // the settings line afterwards
    };
    const std::string before = storedLine();
    const std::vector<Case> cases = {
        {{"tune", "12V", "6"},
         acknowledging,
         "00 82 03 40 23 06 00",
         0,
         "0;22;22;35;35;22;22;35;35;3.9;6.1;13.8;3.75;5.70;13.10;5;5;6;3.30;5.00;12.00;1;0;0;\r\n"},
        {{"tune", "12V", "6"}, statusScript(), "00 82 03 40 23 06 00", 3, before},
        {{"rail", "single"},
         acknowledging,
         "00 82 03 40 26 01 00",
         0,
         "0;22;22;50;35;22;22;50;35;3.9;6.1;13.8;3.75;5.70;13.10;5;5;5;3.30;5.00;12.00;0;0;0;\r\n"},
        {{"rail", "single"}, withoutRequest(statusScript(), "00 82 03 40 26 01"), "00 82 03 40 26 01 00", 3, before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command[0] + " " + c.command[1] + (c.status ? ", not acknowledged" : ""));
        // The settings are restored before each case, so every case starts from the line held in
        // before.
        fs::copy_file(fs::path(KVRNS_SOURCE_DIR) / "packaging/TALVORN.txt", settings_,
                      fs::copy_options::overwrite_existing);
        auto supply = plugged(c.script);
        auto args = c.command;
        args.insert(args.end(), {"--device", "hid"});

        const CliRun run = cli(args);

        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        const auto received = supply->requests();
        // Each frame must reach the device exactly once, whether or not the supply acknowledges
        // it.
        EXPECT_EQ(std::count(received.begin(), received.end(), reportOf(c.frame)), 1) << c.frame;
        // An acknowledged command exits 0 and stores the new line; an unacknowledged one exits 3
        // and leaves the line unchanged.
        EXPECT_EQ(storedLine(), c.stored);
    }
}

TEST_F(RealHid, UdevRuleTagsTheSupplysNodeForTheUserAtTheSeat)
{
    if (!std::getenv("KVRNS_HIDRAW_UDEV"))
        GTEST_SKIP() << "no udev daemon here (the rule matches a USB parent, which only the gadget has)";
    auto supply = plugged(statusScript());
    Process settle({"/usr/bin/udevadm", "settle", "--timeout=20"}, {}, dir_.path() / "settle.out",
                   dir_.path() / "settle.err");
    // Settle waits for udev to finish handling the new node before its properties are read.
    ASSERT_EQ(settle.wait(30s), 0);

    Process info({"/usr/bin/udevadm", "info", "--query=property", "--name=" + supply->hidrawNode()}, {},
                 dir_.path() / "info.out", dir_.path() / "info.err");
    ASSERT_EQ(info.wait(30s), 0) << readFile(dir_.path() / "info.err");
    const std::string properties = readFile(dir_.path() / "info.out");
    // udev lists a device's tags between colons, so ":uaccess:" appearing in the output shows that
    // the tag was set.
    EXPECT_NE(properties.find(":uaccess:"), std::string::npos) << properties;
}

TEST_F(RealHid, UserWhoMayNotOpenTheNodeIsToldWhyAndWhatToDo)
{
    auto supply = plugged(statusScript());
    // After this chmod, only root may open the node.
    ASSERT_EQ(::chmod(supply->hidrawNode().c_str(), 0600), 0);
    // The settings file stays readable to other users, so the failure can only come from opening
    // the node.
    fs::permissions(settings_,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

    // setpriv runs the CLI as a non-root user and group with no supplementary groups.
    const CliRun status = cli({"status", "--device", "hid"},
                              {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});

    EXPECT_EQ(status.status, 2);
    EXPECT_NE(status.err.find("a supply was found at " + supply->hidrawNode() +
                              ", but this user may not open it (Permission denied)"),
              std::string::npos)
        << status.err;
    EXPECT_NE(status.err.find("sudo cp packaging/udev/70-kvrns.rules /etc/udev/rules.d/"), std::string::npos);
}

namespace alerting {

// The status script with the second temperature answering `degrees` cycle by
// cycle, the last one repeating (LINEAR11 with exponent -2).
std::string heatingScript(std::initializer_list<int> degrees)
{
    // Every answer to the temperature request is removed first, so only the lines added below
    // answer it.
    std::string script = withoutRequest(statusScript(), "00 83 02 40 30");
    for (const int d : degrees) {
        // The exponent bits are set and degrees times four is the mantissa. For 97, that is 388 =
        // 0x184, giving 0xF184, written low byte first as "84 F1". Values must stay below 256 to
        // keep the mantissa positive.
        const int word = 0xF000 | (d * 4);
        char line[96];
        std::snprintf(line, sizeof line, "00 83 02 40 30 00 00 => 00 83 00 40 30 %02X %02X\n", word & 0xFF,
                      (word >> 8) & 0xFF);
        script += line;
    }
    return script;
}

std::string rulesFile(const std::string& command)
{
    // The command goes inside a quoted TOML string exactly as given, so it must not contain a
    // double quote or a backslash.
    return "[[rule]]\nname = \"hot\"\nwhen = \"temperature2 > 95\"\nclear = \"temperature2 < 90\"\nfor = \"3s\"\n"
           "actions = [\"command\"]\ncommand = [\"/bin/sh\", \"-c\", \"" +
           command + "\"]\n";
}

double uptimeSeconds()
{
    // stod reads only the first field, which is the seconds since boot, and stops at the space
    // that follows it.
    return std::stod(readFile("/proc/uptime"));
}

}  // namespace alerting

// kvrns-cli serve on the real path: a rule that has held for its 3 s runs
// its command once; a supply that cools before then runs nothing.
TEST_F(RealHid, AlertRuleRunsItsCommandOnceAndNotForASupplyThatCools)
{
    struct Case {
        const char* what;
        std::initializer_list<int> degrees;
        const char* ran;
    };
    const Case cases[] = {
        {"heats and stays hot", {45, 97}, "fired\n"},
        {"cools before the 3 s are over", {45, 97, 97, 80}, ""},
    };
    // The marker is removed before each case because the command appends to it. A single "fired"
    // line means the command ran exactly once.
    for (const Case& c : cases) {
        auto supply = plugged(alerting::heatingScript(c.degrees));
        const fs::path marker = dir_.path() / "ran";
        fs::remove(marker);
        const fs::path rules = dir_.file("alerts.toml", alerting::rulesFile("echo $KVRNS_EVENT >> " + marker.string()));
        // Port 0 lets the server take any free port. The env prefix points the runtime directory
        // at the test's own directory.
        const CliRun serve = cli({"serve", "--device", "hid", "--listen", "127.0.0.1:0", "--cycles", "8", "--history",
                                  "off", "--alerts", rules.string()},
                                 {"/usr/bin/env", "XDG_RUNTIME_DIR=" + dir_.path().string()});
        EXPECT_EQ(serve.status, 0) << c.what << ": " << serve.err;
        EXPECT_EQ(fs::exists(marker) ? readFile(marker) : std::string(), c.ran) << c.what << ": " << serve.err;
    }
}

// Only in the power-off session (run_in_qemu.sh poweroff): the rule's command
// powers the virtual machine off, which the host sees as QEMU's exit. The
// times go to the results share for the host to compare.
TEST_F(RealHid, AlertRulePowersTheMachineOff)
{
    if (!std::getenv("KVRNS_HIDRAW_POWEROFF")) GTEST_SKIP() << "only in the power-off session";
    auto supply = plugged(alerting::heatingScript({45, 45, 97}));
    const fs::path rules = dir_.file(
        "alerts.toml",
        alerting::rulesFile("echo $KVRNS_EVENT > /kvrns-results/event; cat /proc/uptime > /kvrns-results/fired; "
                            "sync; exec /bin/busybox poweroff -f"));
    const fs::path out = dir_.path() / "serve.out", err = dir_.path() / "serve.err";
    // The start time is written and synced to disk first, because the machine may be powered off
    // before anything else is flushed.
    std::ofstream("/kvrns-results/started") << alerting::uptimeSeconds() << '\n';
    ::sync();
    Process serve(
        cliArgs({"serve", "--device", "hid", "--listen", "127.0.0.1:0", "--history", "off", "--alerts", rules.string()},
                settings_),
        {"XDG_RUNTIME_DIR=" + dir_.path().string()}, out, err);
    // The test can pass only if the machine goes down while this wait is running, so reaching the
    // next line is a failure.
    serve.wait(60s);  // the machine is off long before
    ADD_FAILURE() << "the machine was not powered off; serve said: " << readFile(err);
}

}  // namespace
}  // namespace kvrns::hidraw
