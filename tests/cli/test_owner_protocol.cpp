/*
 * Tests for the owner protocol, the JSON exchange between a dashboard client and the process that
 * owns the supply. Requests, snapshots, change outcomes and errors go through their encode and
 * decode pairs and must come back unchanged; malformed JSON and lines that are not valid replies
 * must be refused with a non-empty reason. It also checks the peer check on a local socket and
 * where the dashboard socket and its fallback folders are placed. Each place is worked out from an
 * injected environment lookup and a user id, so no real variable is read.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "app/owner/json_value.h"
#include "app/owner/owner_client.h"
#include "app/owner/owner_protocol.h"
#include "app/owner/private_folder.h"
#include "cli/process.h"
#include "platform/local_line.h"
#include "settings/settings.h"

namespace kvrns {
namespace {

using owner::parseJson;

// parseJson returns something that tests false on failure, and when given a string pointer it
// fills it with a non-empty problem for every refused text.
TEST(Json, ReadsWhatItMustAndRefusesTheRest)
{
    // Escapes, exponents, nested containers, whitespace around an empty array and a bare top-level
    // number must all parse.
    const char* good[] = {R"({"a":[1,-2.5e3,true,false,null],"b":{"c":"d"}})", R"("\u00e9\ud83d\ude00\n")", " [ ] ",
                          "0"};
    for (const char* text : good) EXPECT_TRUE(parseJson(text)) << text;
    // Covers an empty text, unclosed values, trailing commas, trailing content, bad or lone
    // surrogate escapes, unquoted keys, raw control characters and malformed numbers.
    const char* bad[] = {"",        "{",           "{\"a\":}", "[1,]",  "\"open",        "tru",   "{} {}",
                         "\"\\x\"", "\"\\ud800\"", "{a:1}",    "[1 2]", "\"tab\there\"", "1.2.3", "--1"};
    for (const char* text : bad) {
        std::string problem;
        EXPECT_FALSE(parseJson(text, &problem)) << text;
        EXPECT_FALSE(problem.empty()) << text;
    }
    EXPECT_FALSE(parseJson(std::string(10000, '[') + std::string(10000, ']')));  // no stack to exhaust
    // The nesting limit sits exactly at 16: seventeen brackets deep is refused, sixteen is
    // accepted.
    EXPECT_FALSE(parseJson(std::string(17, '[') + std::string(17, ']')));
    EXPECT_TRUE(parseJson(std::string(16, '[') + std::string(16, ']')));
}

// quoteJson must produce text that parseJson reads back as a string with the same bytes, including
// quotes, backslashes, control characters and multibyte UTF-8.
TEST(Json, StringsSurviveTheRoundTrip)
{
    const std::string texts[] = {"plain", "quote \" and backslash \\", "line\nbreak\ttab\x01", "Jörg's € file",
                                 std::string("stray \xff byte")};
    for (const auto& text : texts) {
        const auto back = parseJson(owner::quoteJson(text));
        ASSERT_TRUE(back && back->is_string()) << text;
        // A byte that is not valid UTF-8 cannot survive unchanged, so the round trip is expected
        // to give U+FFFD in its place.
        if (text.find('\xff') == std::string::npos)
            EXPECT_EQ(back->get<std::string>(), text);
        else
            EXPECT_EQ(back->get<std::string>(), "stray \ufffd byte");  // replaced, never a broken line
    }
    // Non-ASCII letters are written as they are rather than escaped, so the quoted form is the
    // text between two quotes.
    EXPECT_EQ(owner::quoteJson("Jörg"), "\"Jörg\"");
}

TEST(OwnerProtocol, RequestsRoundTrip)
{
    // A default request, a fully given tune, a rail request with explicit zeros and one with
    // defaults; each must compare equal after encodeRequest then decodeRequest.
    const owner::Request requests[] = {
        {}, {owner::RequestKind::Tune, 3, 6, 1}, {owner::RequestKind::Rail, 0, 0, 0}, {owner::RequestKind::Rail}};
    for (const auto& request : requests) {
        const auto decoded = owner::decodeRequest(owner::encodeRequest(request));
        ASSERT_TRUE(std::holds_alternative<owner::Request>(decoded)) << owner::encodeRequest(request);
        EXPECT_EQ(std::get<owner::Request>(decoded), request);
    }
}

// decodeRequest returns a variant: a Request on success, otherwise a string whose text must
// contain the expected reason.
TEST(OwnerProtocol, BadRequestsAreRefusedWithAReason)
{
    const std::pair<std::string, std::string> cases[] = {
        {"hello", "not JSON"},
        {R"({"want":"snapshot"})", "names no \"request\""},
        {R"({"request":"reboot"})", "unknown request 'reboot'"},
        {R"({"request":"tune","rail":4,"step":5})", "rail\" 1 to 3"},
        {R"({"request":"tune","rail":3,"step":5.5})", "\"step\" 1 to 9"},
        {R"({"request":"tune","rail":3})", "\"step\" 1 to 9"},
        {R"({"request":"rail","mode":"double"})", "single or multi"},
    };
    for (const auto& [line, reason] : cases) {
        const auto decoded = owner::decodeRequest(line);
        ASSERT_TRUE(std::holds_alternative<std::string>(decoded)) << line;
        EXPECT_NE(std::get<std::string>(decoded).find(reason), std::string::npos) << std::get<std::string>(decoded);
    }
}

TEST(OwnerProtocol, SnapshotsCarryTheWholeCycle)
{
    owner::Snapshot s;
    s.cycle = 42;
    s.simulated = true;
    s.report.sequence = 42;
    // Values are arbitrary but distinct, so a field decoded from the wrong key would fail its own
    // check.
    s.report.finishedAtMs = 1767225600250;
    s.report.readingsAnswered = 14;
    s.report.kind = TickKind::Cycle;
    s.report.devicePresent = true;
    s.report.telemetry.outputPower = "255";
    s.report.telemetry.inputVoltage = "230,00";
    // present and answered are separate bit sets: here three fields are present but only
    // inputVoltage is marked answered.
    s.report.telemetry.current5V = "0";  // a real zero, present
    for (auto m : {&Telemetry::outputPower, &Telemetry::inputVoltage, &Telemetry::current5V})
        s.report.present.set(telemetryIndex(m));
    // voltage12V is left unset in both sets, which is why the next check expects null for it.
    s.report.answered.set(telemetryIndex(&Telemetry::inputVoltage));
    s.report.warnings = {{warnings::WarningKind::OverCurrent, 2}, {warnings::WarningKind::OverTemperature, 0}};
    s.report.settingProblems = {{settings::TuneStep12V, "5abc"}};
    std::string problem;
    const std::string line = owner::encodeSnapshot(s);
    EXPECT_NE(line.find("\"voltage12V\":null"), std::string::npos) << line;  // never read: null, not "0"
    // decodeReply takes the request kind the reply answers; a subscribe reply must carry a
    // snapshot.
    const auto reply = owner::decodeReply(line, owner::RequestKind::Subscribe, &problem);
    ASSERT_TRUE(reply && reply->snapshot) << problem;
    const TickReport& got = reply->snapshot->report;
    EXPECT_EQ(reply->snapshot->cycle, 42u);
    EXPECT_EQ(got.sequence, 42u);
    EXPECT_EQ(got.finishedAtMs, 1767225600250);
    EXPECT_EQ(got.readingsAnswered, 14);
    EXPECT_TRUE(reply->snapshot->simulated);
    EXPECT_EQ(got.present, s.report.present);
    EXPECT_EQ(got.answered, s.report.answered);
    EXPECT_EQ(got.telemetry.outputPower, "255");
    EXPECT_EQ(got.telemetry.inputVoltage, "230,00");
    EXPECT_EQ(got.telemetry.current5V, "0");
    EXPECT_EQ(got.warnings, s.report.warnings);
    EXPECT_EQ(got.settingProblems, s.report.settingProblems);
    EXPECT_TRUE(got.devicePresent);

    // A failed cycle keeps its error text through the round trip, checked under the snapshot
    // request kind.
    s.report.kind = TickKind::Failed;
    s.report.error = "The error occurred while Read USB !";
    const auto failed = owner::decodeReply(owner::encodeSnapshot(s), owner::RequestKind::Snapshot, &problem);
    ASSERT_TRUE(failed && failed->snapshot);
    EXPECT_EQ(failed->snapshot->report.kind, TickKind::Failed);
    EXPECT_EQ(failed->snapshot->report.error, s.report.error);
}

// What reaches a terminal or a CSV log from the line must be a reading.
TEST(OwnerProtocol, ReadingsThatAreNotNumbersAreRefused)
{
    // A reply head valid in every other respect, so the only fault is the one telemetry value
    // built below.
    const std::string head =
        R"({"ok":true,"cycle":1,"time":5,"answered":1,"answeredMask":0,"kind":"cycle","telemetry":{)";
    for (const std::string bad : {"=HYPERLINK(\"x\")", "\u001b[31m12", "1.2.3", "", "12 V"}) {
        std::string line = head;
        // Every telemetry field gets the string "1" except index 3, which gets the bad value, so
        // refusal can only come from that value.
        for (std::size_t i = 0; i < kTelemetryFields.size(); ++i)
            line += (i ? "," : "") + ("\"" + std::string(kTelemetryFields[i].name) + "\":") +
                    (i == 3 ? "\"" + bad + "\"" : std::string("\"1\""));
        line += R"(},"warnings":[]})";
        std::string problem;
        EXPECT_FALSE(owner::decodeReply(line, owner::RequestKind::Subscribe, &problem)) << line;
    }
}

TEST(OwnerProtocol, RepliesThatAreNotOnesAreRefused)
{
    // An empty line, a non-object, missing ok, a missing telemetry or warnings member, and an
    // unknown kind must each be refused with a reason.
    const std::string lines[] = {"",
                                 "[]",
                                 R"({"cycle":1})",
                                 R"({"ok":true,"cycle":1,"kind":"cycle"})",
                                 R"({"ok":true,"cycle":1,"kind":"cycle","telemetry":{},"warnings":[]})",
                                 R"({"ok":true,"cycle":1,"kind":"nap","telemetry":{},"warnings":[]})"};
    for (const auto& line : lines) {
        std::string problem;
        EXPECT_FALSE(owner::decodeReply(line, owner::RequestKind::Snapshot, &problem)) << line;
        EXPECT_FALSE(problem.empty());
    }
    // An encoded error is a valid reply, not a refusal; a null problem pointer is accepted.
    const auto refused = owner::decodeReply(owner::encodeError("busy"), owner::RequestKind::Tune, nullptr);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->error, "busy");

    // An outcome where the change took effect but storing failed must keep the value in force, the
    // path and the store error, and stored must stay false.
    const owner::ChangeOutcome change{true, true, 6, false, "/home/jörg/TALVORN.txt", "read only"};
    const auto back = owner::decodeReply(owner::encodeChange(change), owner::RequestKind::Tune, nullptr);
    ASSERT_TRUE(back && back->change);
    EXPECT_EQ(back->change->valueInForce, 6);
    EXPECT_EQ(back->change->settingsPath, change.settingsPath);
    EXPECT_EQ(back->change->storeError, change.storeError);
    EXPECT_FALSE(back->change->stored);
}

// Both ends of a socketpair belong to this process, so the peer is this user; an invalid
// descriptor must give false.
TEST(OwnerProtocol, ThePeerOfALocalSocketIsKnown)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_TRUE(platform::peerIsThisUser(pair[0]));
    ::close(pair[0]);
    ::close(pair[1]);
    EXPECT_FALSE(platform::peerIsThisUser(-1));
}

// Keyed by the user id, never by a name another user could share or fake.
TEST(OwnerProtocol, TheSocketIsInTheUsersPrivateFolder)
{
    struct Case {
        const char* runtime;  // XDG_RUNTIME_DIR
        std::string path;
    };
    // An absolute XDG_RUNTIME_DIR is used, and a trailing slash adds no double slash. Unset,
    // relative or empty values fall back to /tmp/kvrns-<uid>.
    const Case cases[] = {
        {nullptr, "/tmp/kvrns-1000/dashboard.socket"},
        {"/run/user/1000/", "/run/user/1000/kvrns/dashboard.socket"},
        {"relative/run", "/tmp/kvrns-1000/dashboard.socket"},
        {"", "/tmp/kvrns-1000/dashboard.socket"},
    };
    for (const auto& c : cases) {
        // The lookup answers only XDG_RUNTIME_DIR from the case; any other name gets a non-null
        // dummy, so the result depends on that variable alone.
        const auto env = [&c](const char* name) -> const char* {
            return std::string(name) == "XDG_RUNTIME_DIR" ? c.runtime : "ignored";
        };
        EXPECT_EQ(owner::dashboardSocketPath(env, 1000), c.path);
    }
    EXPECT_FALSE(owner::DashboardClient::connect("/nonexistent/kvrns-dashboard-nobody"));
    // A 200-character path is longer than sockaddr_un's sun_path holds on Linux, and connect must
    // give no client rather than one at a shortened path.
    EXPECT_FALSE(owner::DashboardClient::connect(std::string(200, 'x')));
}

// The place after that one: the user's own cache folder, which nobody else
// can create first.
TEST(OwnerProtocol, TheSecondPlaceIsInTheUsersCacheFolder)
{
    struct Case {
        const char* cache;  // XDG_CACHE_HOME
        const char* home;
        std::vector<std::string> folders;
    };
    // /tmp/kvrns-<uid> always comes first. An absolute XDG_CACHE_HOME comes next; otherwise an
    // absolute HOME gives HOME/.cache; with neither usable only /tmp remains.
    const Case cases[] = {
        {nullptr, "/home/u", {"/tmp/kvrns-1000", "/home/u/.cache/kvrns-1000"}},
        {"/c", "/home/u", {"/tmp/kvrns-1000", "/c/kvrns-1000"}},
        {"relative", "/home/u", {"/tmp/kvrns-1000", "/home/u/.cache/kvrns-1000"}},
        {nullptr, "relative", {"/tmp/kvrns-1000"}},
        {nullptr, nullptr, {"/tmp/kvrns-1000"}},
    };
    for (const auto& c : cases) {
        const auto env = [&c](const char* name) -> const char* {
            const std::string n(name);
            // Names other than the two variables read as unset (null), unlike the socket-path test
            // above.
            return n == "XDG_CACHE_HOME" ? c.cache : n == "HOME" ? c.home : nullptr;
        };
        EXPECT_EQ(owner::privateFolderCandidates(env, 1000), c.folders) << (c.home ? c.home : "no HOME");
    }
}

}  // namespace
}  // namespace kvrns
