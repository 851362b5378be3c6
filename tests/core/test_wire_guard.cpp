// Whatever the dashboard, the command line, the line to the dashboard, a
// settings file or the supply's own answers ask for, the only reports that
// reach the supply are frames of the command set, with a fine-tune step 1..9
// or a rail value 01 or 02; and no step outside 1..9 is ever stored.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "app/owner/owner_protocol.h"
#include "device/frame_text.h"
#include "device/trace_recorder.h"
#include "protocol/commands.h"
#include "protocol/engine.h"
#include "settings/settings.h"
#include "support/fake_hid.h"
#include "warnings/warning_points.h"

namespace kvrns {
namespace {

using Frame = std::vector<std::uint8_t>;

Frame bytesOf(std::string_view text)
{
    Report report{};
    device::frameTextToBytes(text, report, wire::kReportLength);
    return {report.begin(), report.end()};
}

// Every report the program may write, byte for byte.
std::set<Frame> commandTable()
{
    std::set<Frame> frames;
    for (const PollRequest& request : kPollTable) frames.insert(bytesOf(request.frameText));
    for (int rail = 1; rail <= 3; ++rail)
        for (int step = kLowestTuneStep; step <= kHighestTuneStep; ++step)
            frames.insert(bytesOf(*fineTuneFrame(rail, step)));
    frames.insert(bytesOf(railModeFrame(0)));
    frames.insert(bytesOf(railModeFrame(1)));
    return frames;
}

// A supply that answers each request at random: its proper answer, an
// acknowledgement with any byte for a step, garbage, or nothing.
struct RandomSupply {
    explicit RandomSupply(std::uint64_t seed) : random(seed) {}
    std::mt19937_64 random;
    test::FakeHid hid;

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
    void answerNext()
    {
        Report answer{};
        switch (pick(0, 3)) {
            case 0: hid.queue(device::ReadStatus::Timeout); return;
            case 1:
                for (auto& byte : answer) byte = static_cast<std::uint8_t>(pick(0, 255));
                break;
            default:  // an acknowledgement of a write, with any value
                answer = test::answerBytes({0, wire::kCmdWrite, 0, 0x40,
                                            static_cast<std::uint8_t>(pick(0, 1) ? 0x23 + pick(0, 3) : pick(0, 255)),
                                            static_cast<std::uint8_t>(pick(0, 255))});
        }
        hid.queue(answer);
    }
};

const char* const kStepTexts[] = {"5", "10", "255", "-7", "0", "9", "1", "5abc", "", "99", "4.0", "1e1", " 7 "};

TEST(WireGuard, OnlyFramesOfTheCommandSetReachTheSupply)
{
    const std::set<Frame> allowed = commandTable();
    RandomSupply supply(20261212);
    supply.hid.addSupply("/dev/hidraw0");
    device::DeviceLink link(supply.hid);
    settings::SettingsStore store;
    Engine engine(link, store, NumberLocale{});
    engine.discover();

    const int tuneFields[] = {settings::TuneStep3V3, settings::TuneStep5V, settings::TuneStep12V};
    const auto tuneTexts = [&] {
        std::vector<std::string> texts;
        for (int field : tuneFields) texts.push_back(store.value(field));
        return texts;
    };
    // What an engine call stored in a step field must be a step 1..9.
    const auto engineCall = [&](const std::function<void()>& call) {
        const auto before = tuneTexts();
        for (int i = 0; i < 40; ++i) supply.answerNext();
        call();
        supply.hid.answers.clear();
        const auto after = tuneTexts();
        for (std::size_t i = 0; i < after.size(); ++i)
            if (after[i] != before[i]) {
                const auto step = settings::tuneStepOf(after[i], NumberLocale{});
                ASSERT_TRUE(step && std::to_string(*step) == after[i]) << "stored step '" << after[i] << "'";
            }
    };

    for (int action = 0; action < 20000; ++action) {
        switch (supply.pick(0, 8)) {
            case 0: engineCall([&] { engine.tick(); }); break;
            case 1: {  // the engine asked directly, as the dashboard's arrows and kvrns-cli tune do
                const int rail = supply.pick(-2, 5), step = supply.pick(-300, 300);
                engineCall([&] { engine.fineTune(rail, step); });
                break;
            }
            case 2: {  // a request on the line to the dashboard
                const std::string line = "{\"request\":\"tune\",\"rail\":" + std::to_string(supply.pick(-2, 5)) +
                                         ",\"step\":" + std::to_string(supply.pick(-20, 300)) + "}";
                const auto request = owner::decodeRequest(line);
                if (const auto* r = std::get_if<owner::Request>(&request))
                    engineCall([&] { engine.fineTune(r->usbAdj, r->step); });
                break;
            }
            case 3: {  // the dashboard's fine-tune arrows on whatever the field holds
                const auto press = warnings::pressArrow(supply.pick(8, 10), supply.pick(0, 1), store, NumberLocale{});
                if (press.fineTuneRail) engineCall([&] { engine.fineTune(*press.fineTuneRail, press.fineTuneStep); });
                break;
            }
            case 4:  // a hand-edited settings file
                store.setValue(tuneFields[supply.pick(0, 2)], kStepTexts[supply.pick(0, 12)]);
                engine.clearSetVolNum();
                break;
            case 5:
                store.setValue(settings::RailMode, std::to_string(supply.pick(-5, 5)));
                store.setRailMode(supply.pick(-5, 5));
                engineCall([&] { engine.switchRailMode(); });
                break;
            case 6: engine.clearSetVolNum(); break;
            case 7:  // unplugged, or plugged back
                if (supply.hid.devices.empty())
                    supply.hid.addSupply("/dev/hidraw0");
                else
                    supply.hid.devices.clear();
                break;
            default: engineCall([&] { engine.tick(); });
        }
        if (testing::Test::HasFatalFailure()) return;
    }
    ASSERT_GT(supply.hid.written.size(), 5000u);  // the run reached the supply often enough to mean something
    std::size_t tunes = 0;
    for (const Frame& written : supply.hid.written) {
        ASSERT_TRUE(allowed.count(written)) << device::reportText(written, 65);
        tunes += written[1] == wire::kCmdWrite;
    }
    EXPECT_GT(tunes, 1000u);
}

}  // namespace
}  // namespace kvrns
