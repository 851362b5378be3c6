/*
 * Runs SimSupply through a DeviceLink on the fixture's clock. The simulation reads the time from
 * now, and its sleep callback advances now, so drift, latency and timeouts show on now without
 * real waiting. pollAll writes every poll frame, reads each answer into telemetry and counts the
 * answers accepted. The tests cover the readings, the acknowledgements for fine-tune and rail
 * mode, the options and the fault switches.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "device/device_link.h"
#include "device/sim_supply.h"
#include "protocol/commands.h"

namespace kvrns {
namespace {

using device::SimSupply;

struct SimFixture : testing::Test {
    double now = 10.0;
    // The first lambda returns now, and the last one adds each wait to now.
    SimSupply sim{[this] { return now; }, 1, [this](double seconds) { now += seconds; }};
    device::DeviceLink link{sim};
    Telemetry telemetry;

    // Every test starts with the simulated device already found.
    void SetUp() override { link.devicePresent = link.FindTheHid(); }

    int pollAll()
    {
        int used = 0;
        for (int step = 0; step < kPollSteps; ++step) {
            link.writeFrame(kPollTable[static_cast<std::size_t>(step)].frameText);
            link.readInputReport();
            // applyPollAnswer returns nonzero for an accepted answer, so a clean pass adds up to
            // kPollSteps.
            used += applyPollAnswer(step, link.inputReport, telemetry, NumberLocale{});
        }
        return used;
    }
};

TEST_F(SimFixture, AnswersEveryRequestWithTheModelsReadings)
{
    ASSERT_TRUE(link.devicePresent);
    EXPECT_EQ(pollAll(), kPollSteps);
    EXPECT_EQ(telemetry.ratedPower, "0650");
    EXPECT_NEAR(std::stod(telemetry.voltage12V), sim.reading(wire::kRegVoltage12V), 0.01);
    EXPECT_NEAR(std::stod(telemetry.current12V1), sim.reading(wire::kRegCurrent12V1), 0.02);
    EXPECT_NEAR(std::stod(telemetry.inputVoltage), sim.reading(wire::kRegInputVoltage), 0.13);
    EXPECT_EQ(telemetry.identity1, "TALVORN QUORLANE");
}

TEST_F(SimFixture, LoadDriftsOverTime)
{
    const double before = sim.reading(wire::kRegCurrent12V1);
    now += 30;
    // Thirty seconds later, the modelled 12V1 current has moved by more than 0.1.
    EXPECT_GT(std::fabs(sim.reading(wire::kRegCurrent12V1) - before), 0.1);
}

TEST_F(SimFixture, AcknowledgesFineTuneWithTheStepInForce)
{
    // Rail 3 is the +12V tune register. The acknowledgement echoes the write command, that
    // register and step 7.
    link.writeFrame(*fineTuneFrame(3, 7));
    link.readInputReport();
    EXPECT_EQ(link.inputReport[wire::kAnsCommand], wire::kCmdWrite);
    EXPECT_EQ(link.inputReport[wire::kAnsRegister], wire::kRegTune12V);
    EXPECT_EQ(link.inputReport[wire::kAnsValue], 7);
    link.writeFrame("00 82 03 40 25 10 00");  // 0x10: beyond what the supply allows
    link.readInputReport();
    // The out-of-range value 0x10 is answered with 9, the step that is actually in force.
    EXPECT_EQ(link.inputReport[wire::kAnsValue], 9);
    link.writeFrame(railModeFrame(0));
    link.readInputReport();
    EXPECT_EQ(link.inputReport[wire::kAnsValue], wire::kRailSingle);
    // The rail-mode request is acknowledged as single, yet the model's own rail mode stays 1.
    EXPECT_EQ(sim.railMode(), 1);
}

TEST_F(SimFixture, FixedReadingsAndFaultSwitches)
{
    // An empty result means the option was taken; otherwise the result is a message.
    ASSERT_FALSE(sim.applyOption("temperature=105"));
    pollAll();
    EXPECT_EQ(telemetry.temperature, "105");
    // silent=2C mutes register 0x2C, which is what poll step 3 asks for, so that read times out.
    ASSERT_FALSE(sim.applyOption("silent=2C"));
    link.writeFrame(kPollTable[3].frameText);
    link.readInputReport();
    EXPECT_FALSE(link.devicePresent);  // the silent register timed out
}

TEST_F(SimFixture, WrongEchoAndInvalidStatusChangeNothing)
{
    sim.faults().wrongEcho = true;
    // With a wrong echo, no answer is accepted.
    EXPECT_EQ(pollAll(), 0);
    sim.faults().wrongEcho = false;
    sim.faults().invalidStatus = true;
    pollAll();
    EXPECT_EQ(telemetry.voltage12V, "0");    // 0xFF refused on the output rails
    EXPECT_NE(telemetry.inputVoltage, "0");  // but not on the AC input
}

TEST_F(SimFixture, LateAnswersEchoThePreviousRegister)
{
    // Each answer belongs to the previous request. The first read has nothing pending and times
    // out, and step 3 then gets the +12V voltage answer, which it refuses.
    sim.faults().lateAnswers = true;
    link.writeFrame(kPollTable[2].frameText);
    link.readInputReport();
    EXPECT_FALSE(link.devicePresent);  // nothing was pending yet
    link.devicePresent = link.FindTheHid();
    link.writeFrame(kPollTable[3].frameText);
    link.readInputReport();
    EXPECT_EQ(link.inputReport[wire::kAnsRegister], wire::kRegVoltage12V);
    EXPECT_FALSE(applyPollAnswer(3, link.inputReport, telemetry, NumberLocale{}));
}

TEST_F(SimFixture, UnpluggedIsNotEnumeratedAndReadsTimeOut)
{
    // Unplugged closes the connection, and the device cannot be found again until the switch is
    // cleared.
    sim.faults().unplugged = true;
    link.writeFrame(kPollTable[2].frameText);
    link.readInputReport();
    EXPECT_FALSE(link.devicePresent);
    EXPECT_FALSE(link.connectionOpen());
    EXPECT_FALSE(link.FindTheHid());
    sim.faults().unplugged = false;
    EXPECT_TRUE(link.FindTheHid());
}

TEST(SimOptions, UnknownOrMalformedOptionsAreExplained)
{
    SimSupply sim;
    // An unknown name, a bad hex register, a word for a number, or a rated power the simulation
    // does not offer each return a message. A fractional current is accepted.
    EXPECT_TRUE(sim.applyOption("smoke"));
    EXPECT_TRUE(sim.applyOption("silent=XYZ"));
    EXPECT_TRUE(sim.applyOption("temperature=hot"));
    EXPECT_TRUE(sim.applyOption("ratedPower=700"));
    EXPECT_FALSE(sim.applyOption("current5V=18.01"));
}

// The time a supply's silence or its link costs shows on the program's
// clock, as a real supply's does: a read without an answer waits out its
// whole 1.5 s; latency=MS delays every answer.
TEST_F(SimFixture, SilenceAndLatencyCostTheirTime)
{
    struct Case {
        const char* option;
        double seconds;  // for one exchange of the +12V voltage request
    };
    for (const Case& c :
         {Case{"silent=28", 1.5}, Case{"latency=2", 0.002}, Case{"unplugged", 1.5}, Case{"seed=3", 0.0}}) {
        // Faults are reset and the device is found again for each case. A silent register and an
        // unplugged supply cost the full 1.5 s, latency=2 costs 0.002 s, and seed=3 costs nothing.
        sim.faults() = {};
        link.devicePresent = link.FindTheHid();
        ASSERT_FALSE(sim.applyOption(c.option)) << c.option;
        const double before = now;
        link.writeFrame(kPollTable[2].frameText);
        link.readInputReport();
        EXPECT_NEAR(now - before, c.seconds, 1e-9) << c.option;
    }
    EXPECT_EQ(*sim.applyOption("latency=1501"), "latency= takes milliseconds from 0 to 1500, such as latency=2");
}

}  // namespace
}  // namespace kvrns
