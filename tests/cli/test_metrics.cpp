#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <regex>

#include "app/cli/metrics.h"
#include "app/owner/json_value.h"
#include "cli/cli_runner.h"
#include "cli/http_get.h"
#include "cli/metrics_page.h"
#include "device/script_supply.h"
#include "device/sim_supply.h"
#include "settings/settings.h"

namespace kvrns {
namespace {

namespace fs = std::filesystem;
using test::parseMetricsPage;
using test::readFile;

TickReport cycleOf(device::HidBackend& backend)
{
    device::DeviceLink link(backend);
    settings::SettingsStore store;
    Engine engine(link, store, NumberLocale{}, [] { return std::int64_t{1700000000500}; });
    engine.discover();
    return engine.tick();
}

TEST(Metrics, EveryReadingWithItsUnitInTheName)
{
    auto script = device::ScriptSupply::fromFile(KVRNS_TEST_DATA "/status.script");
    cli::SupplyMetrics metrics(NumberLocale{});
    metrics.update(cycleOf(*script));
    const auto page = parseMetricsPage(metrics.text());
    const std::map<std::string, double> expected = {
        {"kvrns_device_present", 1},
        {"kvrns_last_cycle_timestamp_seconds", 1700000000.5},
        {"kvrns_input_voltage_volts", 230},
        {"kvrns_input_current_amperes", 1.25},
        {"kvrns_input_power_watts", 271.28},
        {"kvrns_power_factor_ratio", 0.94},
        {"kvrns_rail_current_amperes{rail=\"+3.3V\"}", 5},
        {"kvrns_rail_current_amperes{rail=\"+5V\"}", 4},
        {"kvrns_rail_current_amperes{rail=\"+12V1\"}", 10},
        {"kvrns_rail_current_amperes{rail=\"+12V2\"}", 8.2},
        {"kvrns_rail_voltage_volts{rail=\"+3.3V\"}", 3.3},
        {"kvrns_rail_voltage_volts{rail=\"+5V\"}", 5},
        {"kvrns_rail_voltage_volts{rail=\"+12V1\"}", 12},
        {"kvrns_rail_voltage_volts{rail=\"+12V2\"}", 12},
        {"kvrns_temperature_celsius{sensor=\"1\"}", 45},
        {"kvrns_temperature_celsius{sensor=\"2\"}", 45},
        {"kvrns_rated_power_watts", 650},
        {"kvrns_output_power_watts", 255},
        {"kvrns_efficiency_ratio", 0.94},
        {"kvrns_load_ratio", 0.39},
        {"kvrns_warning_active{kind=\"over-current\",rail=\"+3.3V\"}", 0},
        {"kvrns_warning_active{kind=\"over-current\",rail=\"+5V\"}", 0},
        {"kvrns_warning_active{kind=\"over-current\",rail=\"+12V1\"}", 0},
        {"kvrns_warning_active{kind=\"over-current\",rail=\"+12V2\"}", 0},
        {"kvrns_warning_active{kind=\"over-voltage\",rail=\"+3.3V\"}", 0},
        {"kvrns_warning_active{kind=\"over-voltage\",rail=\"+5V\"}", 0},
        {"kvrns_warning_active{kind=\"over-voltage\",rail=\"+12V1\"}", 0},
        {"kvrns_warning_active{kind=\"over-temperature\"}", 0},
    };
    EXPECT_EQ(page.samples, expected);
}

TEST(Metrics, RaisedWarningsAreOne)
{
    device::SimSupply sim([] { return 0.0; }, 1, [](double) {});
    ASSERT_FALSE(sim.applyOption("current5V=23"));
    ASSERT_FALSE(sim.applyOption("temperature2=101"));
    cli::SupplyMetrics metrics(NumberLocale{});
    metrics.update(cycleOf(sim));
    const auto page = parseMetricsPage(metrics.text());
    EXPECT_EQ(page.samples.at("kvrns_warning_active{kind=\"over-current\",rail=\"+5V\"}"), 1);
    EXPECT_EQ(page.samples.at("kvrns_warning_active{kind=\"over-temperature\"}"), 1);
    EXPECT_EQ(page.samples.at("kvrns_warning_active{kind=\"over-current\",rail=\"+3.3V\"}"), 0);
}

TEST(Metrics, ReadingsGoWithTheSupply)
{
    auto script = device::ScriptSupply::fromFile(KVRNS_TEST_DATA "/status.script");
    cli::SupplyMetrics metrics(NumberLocale{});
    metrics.update(cycleOf(*script));
    TickReport lost;
    lost.kind = TickKind::Rediscovery;
    metrics.update(lost);
    const auto page = parseMetricsPage(metrics.text());
    // The time of the last real reading stays, so an alert can tell how old it is.
    EXPECT_EQ(page.names, (std::set<std::string>{"kvrns_device_present", "kvrns_last_cycle_timestamp_seconds",
                                                 "kvrns_warning_active"}));
    EXPECT_EQ(page.samples.at("kvrns_device_present"), 0);
    EXPECT_EQ(page.samples.at("kvrns_last_cycle_timestamp_seconds"), 1700000000.5);
}

TEST(Metrics, ADecimalCommaLocaleStillGivesNumbers)
{
    TickReport report;
    report.kind = TickKind::Cycle;
    report.devicePresent = true;
    report.readingsAnswered = 1;
    report.telemetry.inputVoltage = "230,50";
    report.telemetry.efficiency = "91";
    report.present.set(telemetryIndex(&Telemetry::inputVoltage));
    report.present.set(telemetryIndex(&Telemetry::efficiency));
    cli::SupplyMetrics metrics(NumberLocale{','});
    metrics.update(report);
    const auto page = parseMetricsPage(metrics.text());
    EXPECT_EQ(page.samples.at("kvrns_input_voltage_volts"), 230.5);
    EXPECT_EQ(page.samples.at("kvrns_efficiency_ratio"), 0.91);
    EXPECT_EQ(page.samples.count("kvrns_load_ratio"), 0u);  // empty until the first readout
}

// A register the supply never answered has no sample, not a zero.
TEST(Metrics, AReadingNeverAnsweredHasNoSample)
{
    device::SimSupply sim([] { return 0.0; }, 1, [](double) {});
    ASSERT_FALSE(sim.applyOption("invalid"));  // the rails refuse 0xFF; the rest take it
    cli::SupplyMetrics metrics(NumberLocale{});
    metrics.update(cycleOf(sim));
    const auto page = parseMetricsPage(metrics.text());
    EXPECT_EQ(page.samples.count("kvrns_rail_voltage_volts{rail=\"+12V1\"}"), 0u);
    EXPECT_EQ(page.samples.count("kvrns_output_power_watts"), 0u);  // built on the rails
    EXPECT_EQ(page.samples.count("kvrns_input_voltage_volts"), 1u);
    EXPECT_EQ(page.samples.count("kvrns_temperature_celsius{sensor=\"2\"}"), 1u);
}

struct MetricsFiles : testing::Test {
    test::TempDir dir;
    std::string settingsArg =
        "--settings=" + dir.file("TALVORN.txt", std::string(settings::kDefaultLine) + "\r\n").string();
};

TEST_F(MetricsFiles, WatchWritesTheTextfileWhole)
{
    const fs::path prom = dir.path() / "kvrns.prom";
    const auto r = test::runCli({"watch", "--device", "script:" KVRNS_TEST_DATA "/status.script", "--cycles", "2",
                                 "--interval", "0.01", "--prometheus-textfile", prom.string(), settingsArg});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto page = parseMetricsPage(readFile(prom));
    EXPECT_EQ(page.samples.at("kvrns_output_power_watts"), 255);
    for (const auto& entry : fs::directory_iterator(dir.path()))  // no temporary file left beside it
        EXPECT_TRUE(entry.path().filename() == "kvrns.prom" || entry.path().filename() == "TALVORN.txt")
            << entry.path();

    const auto nowhere = test::runCli({"watch", "--device", "sim", "--cycles", "1", "--prometheus-textfile",
                                       (dir.path() / "none" / "kvrns.prom").string(), settingsArg});
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_NE(nowhere.err.find("none/kvrns.prom"), std::string::npos) << nowhere.err;
}

// Only a regular file (or a new one) is replaced each cycle: a FIFO, a
// device or a folder given by mistake is refused by name and left as it is.
TEST_F(MetricsFiles, TheTextfileIsNeverAnythingButARegularFile)
{
    const fs::path fifo = dir.path() / "metrics.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        fs::path path;
        fs::file_type kept;
    };
    std::vector<Case> cases = {{fifo, fs::file_type::fifo}, {dir.path(), fs::file_type::directory}};
    // As root, the device itself could be replaced; as anyone else it is refused all the same.
    cases.push_back({"/dev/null", fs::file_type::character});
    for (const Case& c : cases) {
        const auto r = test::runCli(
            {"watch", "--device", "sim", "--cycles", "1", "--prometheus-textfile", c.path.string(), settingsArg});
        EXPECT_EQ(r.status, 1) << c.path;
        EXPECT_NE(r.err.find(c.path.string() + " is "), std::string::npos) << r.err;
        EXPECT_EQ(fs::symlink_status(c.path).type(), c.kept) << c.path;
    }
}

int servedPort(const fs::path& errFile)
{
    std::smatch m;
    const std::string err = readFile(errFile);
    static const std::regex serving(R"(serving http://127\.0\.0\.1:([0-9]+)/metrics)");
    return std::regex_search(err, m, serving) ? std::stoi(m[1]) : 0;
}

// kvrns-cli serve on the simulated supply, on a free loopback port.
std::unique_ptr<test::Process> startServe(const fs::path& err)
{
    const fs::path folder = err.parent_path();
    return std::make_unique<test::Process>(
        std::vector<std::string>{KVRNS_CLI_PATH, "serve", "--device", "sim", "--listen", "127.0.0.1:0", "--interval",
                                 "0.1", "--settings=" + (folder / "TALVORN.txt").string()},
        std::vector<std::string>{}, folder / "out", err);
}

TEST_F(MetricsFiles, ServeExposesThePageAndEndsOnTermination)
{
    const fs::path err = dir.path() / "err";
    auto serve = startServe(err);
    ASSERT_TRUE(test::eventually([&] { return servedPort(err) > 0; })) << readFile(err);
    std::optional<test::HttpReply> reply;
    ASSERT_TRUE(test::eventually([&] {
        reply = test::httpGet(servedPort(err), "/metrics");
        return reply && reply->body.find("kvrns_output_power_watts") != std::string::npos;
    }));
    EXPECT_EQ(reply->status, 200);
    const auto page = parseMetricsPage(reply->body);
    EXPECT_EQ(page.samples.at("kvrns_device_present"), 1);
    EXPECT_EQ(page.samples.at("kvrns_rated_power_watts"), 650);

    // A second server on the same port says why it cannot start.
    const auto taken = test::runCli({"serve", "--device", "sim", "--listen",
                                     "127.0.0.1:" + std::to_string(servedPort(err)), "--cycles", "1", settingsArg});
    EXPECT_EQ(taken.status, 1);
    EXPECT_NE(taken.err.find("cannot listen on 127.0.0.1:" + std::to_string(servedPort(err)) + ": port " +
                             std::to_string(servedPort(err)) + " is in use"),
              std::string::npos)
        << taken.err;
    // An address that is not this machine's (TEST-NET-1: nothing is sent) is said as such.
    const auto elsewhere =
        test::runCli({"serve", "--device", "sim", "--listen", "192.0.2.1:9877", "--cycles", "1", settingsArg});
    EXPECT_EQ(elsewhere.status, 1);
    EXPECT_NE(elsewhere.err.find("192.0.2.1 is not an address of this machine"), std::string::npos) << elsewhere.err;

    serve->signal(SIGTERM);
    EXPECT_EQ(serve->wait(), 0) << readFile(err);
}

// Slow or idle connections on loopback (a hung scraper, a port scan) never
// leave the page without a worker: 50 of them, and every scrape is answered.
// kvrns-cli serve on the simulated supply for the test, ended by a stop
// request it must end cleanly on.
struct ServingMetrics : MetricsFiles {
    fs::path err = dir.path() / "err";
    std::unique_ptr<test::Process> serve;
    int port = 0;

    void SetUp() override
    {
        serve = startServe(err);
        ASSERT_TRUE(test::eventually([&] { return servedPort(err) > 0; })) << readFile(err);
        port = servedPort(err);
    }
    void TearDown() override
    {
        serve->signal(SIGTERM);
        EXPECT_EQ(serve->wait(), 0) << readFile(err);
    }
};

namespace slow {

// A connection to the server from a loopback address of its own.
int connectFrom(const char* source, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Waits up to `ms` for the server to close the connection (or answer).
std::optional<std::string> awaitReply(int fd, int ms)
{
    pollfd in{fd, POLLIN, 0};
    if (::poll(&in, 1, ms) <= 0) return std::nullopt;
    char buffer[256];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

void sendText(int fd, const std::string& text)
{
    ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace slow

TEST_F(ServingMetrics, SlowConnectionsDoNotStarveTheScrapes)
{
    // From another address: one address holds at most 64 connections, so the
    // loiterers take none of the scrapes' places.
    std::vector<int> loiterers;
    for (int i = 0; i < 50; ++i) {
        const int fd = slow::connectFrom("127.0.0.3", port);
        ASSERT_GE(fd, 0);
        if (i % 2 == 0) {  // half start a request and never finish it; half say nothing
            const std::string start = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n";
            ::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
        }
        loiterers.push_back(fd);
    }
    int answered = 0;
    for (int scrape = 0; scrape < 10; ++scrape) {
        const auto reply = test::httpGet(port, "/metrics", 3000);
        answered += reply && reply->status == 200 && reply->body.find("kvrns_device_present") != std::string::npos;
    }
    for (int fd : loiterers) ::close(fd);
    EXPECT_EQ(answered, 10);
}

// A request trickling in one header line a second is cut off once it has
// had 5 s, however busy it looks; a POST is refused at once, not invited
// to send a body that would hold the connection.
TEST_F(ServingMetrics, ARequestHasFiveSecondsForItsHeaders)
{
    const int trickle = slow::connectFrom("127.0.0.1", port);
    ASSERT_GE(trickle, 0);
    slow::sendText(trickle, "GET /metrics HTTP/1.1\r\n");
    bool cutOff = false;
    for (int line = 0; line < 12 && !cutOff; ++line) {  // a bounded 12 s
        slow::sendText(trickle, "X-Trickle: " + std::to_string(line) + "\r\n");
        cutOff = slow::awaitReply(trickle, 1000).has_value();
    }
    ::close(trickle);
    EXPECT_TRUE(cutOff) << "a request trickling its headers for 12 s was never cut off";

    const int post = slow::connectFrom("127.0.0.1", port);
    slow::sendText(post, "POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\nExpect: 100-continue\r\n\r\n");
    const auto answer = slow::awaitReply(post, 3000);
    ::close(post);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->rfind("HTTP/1.1 405", 0), 0u) << *answer;
}

// 300 connections from one address, each trickling a header line every 2 s,
// leave the scrapes from another address answered.
TEST_F(ServingMetrics, TricklingConnectionsFromOneAddressLeaveRoomForOthers)
{
    std::vector<int> trickles;
    for (int i = 0; i < 300; ++i)
        if (const int fd = slow::connectFrom("127.0.0.2", port); fd >= 0) trickles.push_back(fd);
    ASSERT_GT(trickles.size(), 250u);
    for (int fd : trickles) slow::sendText(fd, "GET /metrics HTTP/1.1\r\n");
    int answered = 0;
    for (int scrape = 0; scrape < 9; ++scrape) {  // about 9 s, bounded
        if (scrape % 2 == 0)
            for (int fd : trickles) slow::sendText(fd, "X-Trickle: " + std::to_string(scrape) + "\r\n");
        const auto reply = test::httpGet(port, "/metrics", 3000);
        answered += reply && reply->status == 200 && reply->body.find("kvrns_device_present") != std::string::npos;
        ::poll(nullptr, 0, 1000);
    }
    for (int fd : trickles) ::close(fd);
    EXPECT_EQ(answered, 9);
}

// IPv6 as README and man page promise: [::1] is served.
TEST_F(MetricsFiles, ServeListensOnIPv6)
{
    const fs::path err = dir.path() / "err";
    test::Process serve(
        {KVRNS_CLI_PATH, "serve", "--device", "sim", "--listen", "[::1]:0", "--interval", "0.1", settingsArg}, {},
        dir.path() / "out", err);
    const std::regex serving(R"(serving http://\[::1\]:([0-9]+)/metrics)");
    std::string said;  // outlives the match that points into it
    std::smatch m;
    ASSERT_TRUE(test::eventually([&] {
        said = readFile(err);
        return std::regex_search(said, m, serving);
    })) << readFile(err);
    const int port = std::stoi(m[1]);
    std::string page;
    ASSERT_TRUE(test::eventually([&] {
        const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(static_cast<std::uint16_t>(port));
        address.sin6_addr = in6addr_loopback;
        page.clear();
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            const std::string request = "GET /metrics HTTP/1.0\r\n\r\n";
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            char buffer[4096];
            for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) page.append(buffer, std::size_t(n));
        }
        ::close(fd);
        return page.find("kvrns_output_power_watts") != std::string::npos;
    })) << page;
    EXPECT_EQ(page.find("exposer_"), std::string::npos);  // the page is the supply's, nothing else
    serve.signal(SIGTERM);
    EXPECT_EQ(serve.wait(), 0) << readFile(err);
}

// What --listen takes, and what it says of the rest.
TEST(ServeListen, BadAddressesAreRefusedByName)
{
    const std::pair<const char*, const char*> cases[] = {
        {"256.0.0.0:0", "'256.0.0.0' is no IPv4 address"},
        {"localhost:9877", "'localhost' is no IPv4 address"},
        {"127.0.0.1:99999", "the port is a number from 0 to 65535"},
        {"127.0.0.1", "no port"},
        {"[::1:9877", "is no IPv6 address"},
    };
    for (const auto& [listen, said] : cases) {
        const auto r = test::runCli({"serve", "--device", "sim", "--listen", listen, "--cycles", "1"});
        EXPECT_EQ(r.status, 1) << listen;
        EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
    }
}

TEST(GrafanaDashboard, PlotsOnlyWhatIsServed)
{
    const std::string json = readFile(KVRNS_SOURCE_DIR "/packaging/grafana/kvrns-dashboard.json");
    std::string problem;
    ASSERT_TRUE(owner::parseJson(json, &problem)) << problem;

    device::SimSupply sim([] { return 0.0; }, 1, [](double) {});
    cli::SupplyMetrics metrics(NumberLocale{});
    metrics.update(cycleOf(sim));
    const auto served = parseMetricsPage(metrics.text()).names;
    std::set<std::string> plotted;
    const std::regex name(R"(kvrns_[a-z_]+)");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), name); it != std::sregex_iterator(); ++it)
        plotted.insert(it->str());
    EXPECT_GE(plotted.size(), 10u);
    for (const auto& n : plotted) EXPECT_TRUE(served.count(n)) << n << " is plotted but never served";
}

}  // namespace
}  // namespace kvrns
