// kvrns-cli and a dashboard on the private line, on Linux and on Windows:
// what a dashboard (or a process posing as one) says is read whole, and
// nothing of it reaches the terminal raw.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/owner/owner_client.h"
#include "app/owner/owner_protocol.h"
#include "app/owner/private_folder.h"
#include "cli/process.h"
#include "platform/local_line.h"
#include "support/temp_dir.h"

namespace kvrns {
namespace {

namespace fs = std::filesystem;

// A process of the same user posing as the dashboard on its line: it
// answers any request with `reply` and hangs up.
class PosingDashboard {
public:
    // `first`: it answers before it has read anything, as a dashboard that
    // turns a client away does.
    PosingDashboard(const fs::path& runtime, std::string reply, bool first = false)
        : runtime_(runtime.string()), reply_(std::move(reply)), first_(first)
    {
        const owner::Environment env = [this](const char* name) -> const char* {
            return std::string(name) == "XDG_RUNTIME_DIR" ? runtime_.c_str() : nullptr;
        };
        std::string problem;
        EXPECT_FALSE(owner::usablePrivateFolders(env, owner::currentUid(), &problem).empty()) << problem;
        address_ = owner::dashboardSocketPath(env, owner::currentUid());
        listener_ = platform::LocalListener::listen(address_, &problem);
        EXPECT_TRUE(listener_) << problem;
        thread_ = std::thread([this] {
            for (int served = 0; served < 2 && listener_; ++served) {
                auto client = listener_->accept();
                if (!client) return;
                std::string request;
                if (!first_) client->readSome(request, 2000);
                client->writeAll(reply_ + "\n");
                client.reset();
                ++served_;
            }
        });
    }
    ~PosingDashboard()
    {
        if (listener_) listener_->stop();
        thread_.join();
    }

    const std::string& address() const { return address_; }
    // Connections answered and closed.
    int served() const { return served_; }

private:
    std::string runtime_;
    std::string reply_;
    std::atomic<int> served_{0};
    bool first_ = false;
    std::string address_;
    std::unique_ptr<platform::LocalListener> listener_;
    std::thread thread_;
};

// Turned away because the dashboard serves as many clients as it may: said
// as that, not as a dashboard that has ended.
TEST(OwnerProtocol, ADashboardWithNoRoomSaysSo)
{
    test::TempDir runtime;
    PosingDashboard full(runtime.path(), owner::encodeError("the dashboard serves 32 clients already"), true);
    const fs::path out = runtime.path() / "out", err = runtime.path() / "err";
    test::Process status({KVRNS_CLI_PATH, "status", "--settings", (runtime.path() / "TALVORN.txt").string()},
                         {"XDG_RUNTIME_DIR=" + runtime.path().string()}, out, err);
    EXPECT_EQ(status.wait(), 1);
    EXPECT_NE(test::readFile(err).find("the dashboard serves 32 clients already"), std::string::npos)
        << test::readFile(err);
    EXPECT_EQ(test::readFile(err).find("has ended"), std::string::npos) << test::readFile(err);
}

// The same at the line's end: the dashboard has written its refusal and
// hung up before the request goes out, which then fails; the refusal is
// what is read.
TEST(OwnerProtocol, ARefusalSentBeforeHangingUpIsRead)
{
    test::TempDir runtime;
    PosingDashboard full(runtime.path(), owner::encodeError("the dashboard serves 32 clients already"), true);
    auto client = owner::DashboardClient::connect(full.address());
    ASSERT_TRUE(client);
    ASSERT_TRUE(test::eventually([&] { return full.served() >= 1; }));  // it wrote and hung up
    std::string error;
    const auto line = client->exchange(owner::encodeRequest({owner::RequestKind::Snapshot}), 2000, &error);
    ASSERT_TRUE(line) << error;
    std::string problem;
    const auto reply = owner::decodeReply(*line, owner::RequestKind::Snapshot, &problem);
    ASSERT_TRUE(reply) << problem;
    EXPECT_EQ(reply->error, "the dashboard serves 32 clients already");
}

TEST(OwnerProtocol, NothingADashboardSaysReachesTheTerminalRaw)
{
    test::TempDir runtime;
    owner::Snapshot snapshot;
    snapshot.cycle = 7;
    snapshot.report.kind = TickKind::Failed;
    snapshot.report.devicePresent = true;
    snapshot.report.error = "\x1b]0;owned\x07The error occurred while Read USB !";
    snapshot.report.errorDetail = "\x1b[2J\x1b[31mcleared your screen";
    PosingDashboard posing(runtime.path(), owner::encodeSnapshot(snapshot));

    const fs::path out = runtime.path() / "out", err = runtime.path() / "err";
    test::Process status({KVRNS_CLI_PATH, "status", "--settings", (runtime.path() / "TALVORN.txt").string()},
                         {"XDG_RUNTIME_DIR=" + runtime.path().string()}, out, err);
    status.wait();
    const std::string printed = test::readFile(out) + test::readFile(err);
    EXPECT_NE(printed.find("cleared your screen"), std::string::npos) << printed;  // it was said
    EXPECT_EQ(printed.find('\x1b'), std::string::npos) << printed;                 // but not raw
    EXPECT_EQ(printed.find('\x07'), std::string::npos) << printed;
}

}  // namespace
}  // namespace kvrns
