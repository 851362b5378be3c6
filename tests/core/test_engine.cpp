// The polling cycle, delivery and acknowledgements, asserted on the exact
// reports written and the state left behind.
#include <gtest/gtest.h>

#include "device/frame_text.h"
#include "protocol/commands.h"
#include "protocol/engine.h"
#include "support/fake_hid.h"

namespace kvrns {
namespace {

using device::ReadStatus;
using test::answerBytes;
using test::FakeHid;

std::vector<std::uint8_t> frame(std::string_view text)
{
    Report bytes{};
    device::frameTextToBytes(text, bytes, 65);
    return {bytes.begin(), bytes.end()};
}

Report ack(std::uint8_t reg, std::uint8_t value, std::uint8_t status = 0)
{
    return answerBytes({0x00, wire::kCmdWrite, status, 0x40, reg, value});
}

// A good answer for each request of one cycle, in order.
void queueCycle(FakeHid& hid, int from = 0)
{
    for (int step = from; step < kPollSteps; ++step) {
        const auto& request = kPollTable[static_cast<std::size_t>(step)];
        if (request.command != wire::kCmdRead)
            hid.queue(answerBytes({0, request.command, 2, 'O', 'K'}));
        else if (request.reg == wire::kRegRatedPower)
            hid.queue(answerBytes({0, 0x83, 0, 0x40, 0x32, 'Q', 'L', '0', '6', '5', '0'}));
        else if (request.reg == wire::kRegInputVoltage)
            hid.queue(test::readingAnswer(request.reg, 0xF3, 0x98));  // 230
        else
            hid.queue(test::readingAnswer(request.reg, 0xCE, 0x0D));  // 12.1
    }
}

// Good answers for the steps of a cycle before `step`, then `ending` for the
// read of `step`: the supply lost mid-cycle.
void queueCycleLostAt(FakeHid& hid, int step, ReadStatus ending)
{
    const std::size_t before = hid.answers.size();
    queueCycle(hid);
    hid.answers.erase(hid.answers.begin() + static_cast<std::ptrdiff_t>(before) + step, hid.answers.end());
    hid.queue(ending);
}

void queueDelivery(FakeHid& hid)
{
    hid.queue(ack(0x25, 5));
    hid.queue(ack(0x24, 5));
    hid.queue(ack(0x23, 5));
    hid.queue(ack(0x26, 2));
}

struct EngineFixture : testing::Test {
    FakeHid hid;
    device::DeviceLink link{hid};
    settings::SettingsStore store;
    Engine engine{link, store, NumberLocale{}};

    void SetUp() override { hid.addSupply("/dev/hidraw0"); }
    std::vector<std::uint8_t> written(std::size_t i) const { return hid.written.at(i); }
};

TEST_F(EngineFixture, FirstCycleDeliversTheStoredStepsAndRailModeThenPolls)
{
    ASSERT_TRUE(engine.discover());
    queueDelivery(hid);
    queueCycle(hid);
    const TickReport first = engine.tick();
    EXPECT_EQ(first.kind, TickKind::Cycle);
    EXPECT_TRUE(first.delivered);
    ASSERT_EQ(hid.written.size(), 20u);
    EXPECT_EQ(written(0), frame("00 82 03 40 25 05 00"));
    EXPECT_EQ(written(1), frame("00 82 03 40 24 05 00"));
    EXPECT_EQ(written(2), frame("00 82 03 40 23 05 00"));
    EXPECT_EQ(written(3), frame("00 82 03 40 26 02 00"));
    for (int step = 0; step < kPollSteps; ++step)
        EXPECT_EQ(written(4 + step), frame(kPollTable[static_cast<std::size_t>(step)].frameText)) << step;
    EXPECT_EQ(engine.state().SetVolNum, 1);
    EXPECT_EQ(engine.state().pollStep, 0);
    EXPECT_EQ(first.telemetry.ratedPower, "0650");

    queueCycle(hid);
    const TickReport second = engine.tick();
    EXPECT_FALSE(second.delivered);
    EXPECT_EQ(hid.written.size(), 36u);
    EXPECT_EQ(written(20), frame("00 90 00 00 00 00 00"));
}

TEST_F(EngineFixture, NoSupplyMeansOneDiscoveryPerTickAndNothingElse)
{
    hid.devices.clear();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(engine.tick().kind, TickKind::Rediscovery);
    EXPECT_TRUE(hid.written.empty());
    EXPECT_EQ(engine.telemetry(), Telemetry{});
}

TEST_F(EngineFixture, WrongCommandBytesStillWalkAllSixteenStepsAndChangeNoReading)
{
    engine.discover();
    queueDelivery(hid);
    for (int step = 0; step < kPollSteps; ++step) hid.queue(answerBytes({0, 0x84, 0, 0x40, 0x28, 0x0D, 0xCE}));
    const TickReport report = engine.tick();
    EXPECT_EQ(report.kind, TickKind::Cycle);
    EXPECT_TRUE(report.devicePresent);
    EXPECT_EQ(engine.state().pollStep, 0);
    EXPECT_EQ(hid.written.size(), 20u);
    for (const auto& field : kTelemetryFields) {
        if (field.name == "efficiencyGauge" || field.name == "loadPercent") continue;  // limited by the readout
        EXPECT_EQ(report.telemetry.*field.member, "0") << field.name;
    }
}

TEST_F(EngineFixture, UnplugAtStepSixThenTheNextCycleStartsAtSeven)
{
    engine.discover();
    queueDelivery(hid);
    queueCycleLostAt(hid, 6, ReadStatus::Timeout);  // answers for steps 0..5 only
    const TickReport lost = engine.tick();
    EXPECT_EQ(lost.kind, TickKind::Cycle);
    EXPECT_FALSE(lost.devicePresent);
    EXPECT_EQ(engine.state().pollStep, 7);
    EXPECT_EQ(engine.state().UsbCount, 3);
    EXPECT_FALSE(link.connectionOpen());
    EXPECT_EQ(hid.written.size(), 4u + 7u);  // the three stalled passes write to no supply

    EXPECT_EQ(engine.tick().kind, TickKind::Rediscovery);
    EXPECT_TRUE(link.devicePresent);

    hid.written.clear();
    queueCycle(hid, 7);
    const TickReport resumed = engine.tick();
    EXPECT_FALSE(resumed.delivered);  // the +12V step was acknowledged before the loss
    ASSERT_EQ(hid.written.size(), 9u);
    EXPECT_EQ(written(0), frame(kPollTable[7].frameText));
    EXPECT_EQ(written(8), frame(kPollTable[15].frameText));
    EXPECT_EQ(engine.state().pollStep, 0);
}

TEST_F(EngineFixture, AcknowledgementRules)
{
    engine.discover();
    struct Case {
        const char* name;
        int usbAdj, step;
        Report answer;
        int field;               // settings field expected to change, or -1
        std::string fieldValue;  // its text afterwards
        bool acknowledged;
    };
    const Case cases[] = {
        {"supplyKeepsItsOwnStep", 1, 7, ack(0x25, 6), settings::TuneStep3V3, "6", true},
        {"fivePlusRail", 2, 4, ack(0x24, 4), settings::TuneStep5V, "4", true},
        {"twelve", 3, 6, ack(0x23, 6), settings::TuneStep12V, "6", true},
        {"invalidStatus", 3, 7, ack(0x23, 7, 0xFF), settings::TuneStep12V, "6", false},
        {"otherRegister", 1, 3, ack(0x24, 3), settings::TuneStep3V3, "6", false},
        {"readForm", 3, 8, answerBytes({0, 0x83, 0, 0x40, 0x28, 0x40, 0xCE}), settings::TuneStep12V, "6", false},
    };
    for (const auto& c : cases) {
        hid.queue(c.answer);
        const AckOutcome outcome = engine.fineTune(c.usbAdj, c.step);
        EXPECT_EQ(outcome.acknowledged, c.acknowledged) << c.name;
        EXPECT_EQ(store.value(c.field), c.fieldValue) << c.name;
    }
    EXPECT_EQ(engine.telemetry().voltage12V, "12.50");  // 0xCE40 read back in read form
    EXPECT_EQ(engine.readout().ILabel_txt[2], "12.50");
}

TEST_F(EngineFixture, RefusedTwelveVoltAckButRailAckStillCompletesDelivery)
{
    engine.discover();
    hid.queue(ack(0x25, 5));
    hid.queue(ack(0x24, 5));
    hid.queue(ack(0x23, 5, 0xFF));  // the +12V step is not confirmed
    hid.queue(ack(0x26, 2));
    queueCycle(hid);
    engine.tick();
    EXPECT_EQ(engine.state().SetVolNum, 1);
    queueCycle(hid);
    engine.tick();
    EXPECT_EQ(hid.written.size(), 4u + 16u + 16u);  // not sent again
}

// A stored step that is no step 1..9 is not sent; the other rails, the
// rail mode and the sixteen requests go on, and the report says which.
TEST_F(EngineFixture, AStoredStepThatIsNoStepIsSkippedAndReadingGoesOn)
{
    for (const char* text : {"5abc", "", "10", "4.5", "0", "five"}) {
        SCOPED_TRACE(text);
        FakeHid fresh;
        fresh.addSupply("/dev/hidraw0");
        device::DeviceLink freshLink{fresh};
        settings::SettingsStore values;
        Engine e{freshLink, values, NumberLocale{}};
        values.setValue(settings::TuneStep5V, text);
        ASSERT_TRUE(e.discover());
        fresh.queue(ack(0x25, 5));
        fresh.queue(ack(0x23, 5));
        fresh.queue(ack(0x26, 2));
        queueCycle(fresh);
        const TickReport report = e.tick();
        EXPECT_EQ(report.kind, TickKind::Cycle);
        ASSERT_EQ(fresh.written.size(), 3u + 16u);
        EXPECT_EQ(fresh.written[0], frame("00 82 03 40 25 05 00"));
        EXPECT_EQ(fresh.written[1], frame("00 82 03 40 23 05 00"));
        EXPECT_EQ(fresh.written[2], frame("00 82 03 40 26 02 00"));
        EXPECT_EQ(report.settingProblems, (std::vector<SettingProblem>{{settings::TuneStep5V, text}}));
        EXPECT_EQ(report.readingsAnswered, 14);
        EXPECT_EQ(e.state().SetVolNum, 1);  // the rail mode's acknowledgement completes the delivery
        EXPECT_EQ(values.value(settings::TuneStep5V), text);
    }
}

TEST_F(EngineFixture, UserRequestsRunAsWholeExchangesBetweenTwoExchanges)
{
    engine.discover();
    engine.clearSetVolNum();
    queueDelivery(hid);
    queueCycle(hid);
    int passes = 0;
    engine.setBetweenExchanges([&] {
        if (++passes == 3) {
            hid.answers.insert(hid.answers.begin(), ack(0x23, 6));
            engine.fineTune(3, 6);
        }
    });
    engine.tick();
    ASSERT_EQ(hid.written.size(), 21u);
    EXPECT_EQ(written(4 + 2), frame(kPollTable[2].frameText));
    EXPECT_EQ(written(4 + 3), frame("00 82 03 40 23 06 00"));
    EXPECT_EQ(written(4 + 4), frame(kPollTable[3].frameText));
    EXPECT_EQ(store.value(settings::TuneStep12V), "6");
    EXPECT_EQ(engine.telemetry().voltage12V, "12.1");  // the poll answers stayed in step
}

TEST_F(EngineFixture, ReadoutAndWarningsFollowEachCycle)
{
    engine.discover();
    store.setValue(settings::WarnCur3V3, "10");  // 12.1 A shown on every rail
    queueDelivery(hid);
    queueCycle(hid);
    const TickReport report = engine.tick();
    EXPECT_EQ(report.readout.FLabel_txt[0], "12.10");
    EXPECT_EQ(report.telemetry.inputVoltage, "230.00");
    ASSERT_FALSE(report.warnings.empty());
    EXPECT_EQ(report.warnings[0], (warnings::Warning{warnings::WarningKind::OverCurrent, 1}));
}

TEST_F(EngineFixture, RailSwitchWithoutSupplyStillWritesNothingAndSendsNothing)
{
    store.setRailMode(0);
    const AckOutcome outcome = engine.switchRailMode();
    EXPECT_FALSE(outcome.sent);
    EXPECT_FALSE(outcome.acknowledged);
    EXPECT_TRUE(hid.written.empty());
    EXPECT_EQ(store.value(settings::RailMode), "0");
}

TEST_F(EngineFixture, EveryTickCarriesItsSequenceNumberAndTime)
{
    std::int64_t wall = 1000;
    Engine stamped{link, store, NumberLocale{}, [&wall] { return wall += 250; }};
    hid.devices.clear();
    const TickReport none = stamped.tick();
    hid.addSupply("/dev/hidraw0");
    const TickReport found = stamped.tick();
    queueDelivery(hid);
    queueCycle(hid);
    const TickReport cycle = stamped.tick();
    EXPECT_EQ(none.sequence, 1u);
    EXPECT_EQ(found.sequence, 2u);
    EXPECT_EQ(cycle.sequence, 3u);
    EXPECT_EQ(none.finishedAtMs, 1250);
    EXPECT_EQ(cycle.finishedAtMs, 1750);
    EXPECT_EQ(none.readingsAnswered, 0);
    EXPECT_EQ(found.readingsAnswered, 0);
    EXPECT_EQ(cycle.readingsAnswered, 14);
}

// Readings no answer has set since the supply was found are absent; a
// derived value built on a rail that never answered is absent with it.
TEST_F(EngineFixture, PresenceFollowsTheAnswers)
{
    engine.discover();
    EXPECT_TRUE(engine.tick().present.none());  // delivery only: every answer missing, the cycle stalls

    const auto bit = [](std::string Telemetry::*m) { return telemetryIndex(m); };
    engine.discover();
    queueCycle(hid, 0);
    hid.answers[2] = test::readingAnswer(wire::kRegVoltage12V, 0xCE, 0x0D, 0xFF);  // refused by its test
    hid.answers.push_front(ack(0x26, 2));
    hid.answers.push_front(ack(0x23, 5));
    hid.answers.push_front(ack(0x24, 5));
    hid.answers.push_front(ack(0x25, 5));
    const TickReport report = engine.tick();
    ASSERT_EQ(report.kind, TickKind::Cycle);
    EXPECT_FALSE(report.present.test(bit(&Telemetry::voltage12V)));
    EXPECT_TRUE(report.present.test(bit(&Telemetry::current12V1)));
    EXPECT_TRUE(report.present.test(bit(&Telemetry::inputVoltage)));
    EXPECT_TRUE(report.present.test(bit(&Telemetry::temperature)));  // the second sensor's, in a band
    for (auto derived : {&Telemetry::outputPower, &Telemetry::efficiency, &Telemetry::powerFactor,
                         &Telemetry::inputWatt, &Telemetry::inputCurrent, &Telemetry::loadPercent})
        EXPECT_FALSE(report.present.test(bit(derived))) << findTelemetryField(derived)->name;
    EXPECT_EQ(report.readingsAnswered, 13);
    EXPECT_EQ(report.telemetry.voltage12V, "0");  // the model keeps what the dashboard shows

    queueCycle(hid);
    const TickReport whole = engine.tick();
    EXPECT_TRUE(whole.present.all());
}

// Unplugged and plugged back (discovery found nothing in between), the
// supply may run its defaults: the stored steps and rail mode go out again,
// and its readings count as absent until it answers them again. A mere read
// time-out of a supply that stayed enumerated delivers nothing.
TEST_F(EngineFixture, ASupplyFoundAgainGetsTheStoredSettingsAgain)
{
    engine.discover();
    queueDelivery(hid);
    queueCycle(hid);
    ASSERT_TRUE(engine.tick().delivered);
    store.setValue(settings::TuneStep12V, "7");  // the user's step since

    queueCycleLostAt(hid, 6, ReadStatus::Timeout);  // lost at step 6, still enumerated
    engine.tick();
    EXPECT_EQ(engine.tick().kind, TickKind::Rediscovery);
    queueCycle(hid, 7);
    EXPECT_FALSE(engine.tick().delivered);

    hid.written.clear();
    queueCycleLostAt(hid, 3, ReadStatus::Timeout);  // unplugged at step 3
    engine.tick();
    const auto plugged = hid.devices;
    hid.devices.clear();
    EXPECT_EQ(engine.tick().kind, TickKind::Rediscovery);  // not there
    hid.devices = plugged;
    const TickReport found = engine.tick();
    EXPECT_EQ(found.kind, TickKind::Rediscovery);
    EXPECT_TRUE(found.present.none());

    hid.written.clear();
    queueDelivery(hid);
    queueCycle(hid, 4);
    const TickReport resumed = engine.tick();
    EXPECT_TRUE(resumed.delivered);
    ASSERT_EQ(hid.written.size(), 4u + 12u);
    EXPECT_EQ(hid.written[2], frame("00 82 03 40 23 07 00"));
    EXPECT_EQ(hid.written[4], frame(kPollTable[4].frameText));                   // on from where the sequence stopped
    EXPECT_FALSE(resumed.present.test(telemetryIndex(&Telemetry::voltage12V)));  // step 2: not read since
}

// A read that fails, rather than runs out of time, is the supply going away
// (hidraw ends a waiting read when the device is removed). Plugged back
// before the next discovery it still gets the stored settings again.
TEST_F(EngineFixture, AFailedReadMeansTheSupplyWentAndItGetsTheSettingsAgain)
{
    engine.discover();
    queueDelivery(hid);
    queueCycle(hid);
    ASSERT_TRUE(engine.tick().delivered);

    queueCycleLostAt(hid, 3, ReadStatus::Failed);  // unplugged at step 3, back at once
    engine.tick();
    const TickReport found = engine.tick();
    EXPECT_EQ(found.kind, TickKind::Rediscovery);
    EXPECT_TRUE(found.present.none());

    hid.written.clear();
    queueDelivery(hid);
    queueCycle(hid, 4);
    EXPECT_TRUE(engine.tick().delivered);
    EXPECT_EQ(hid.written.size(), 4u + 12u);
}

// The temperature on show is the supply's own reading (0x8D) outside the
// mains bands and the second sensor's inside them, whichever set it last;
// it counts as a reading only when what set it answered.
TEST_F(EngineFixture, TheTemperatureIsReportedAsItWasSet)
{
    struct Cycle {
        bool inBand;         // mains 230 V, else 12.1 V (outside both bands)
        bool ownAnswers;     // 0x8D answers
        bool secondAnswers;  // 0x30 answers
        bool present;        // the temperature reported
        const char* shown;   // the model's text
    };
    struct Case {
        const char* what;
        std::vector<Cycle> cycles;
    };
    const Case cases[] = {
        {"into the band with a second sensor that never answered: no made-up 0",
         {{false, true, false, true, "12.1"}, {true, false, false, false, "0"}, {false, false, false, false, "0"}}},
        {"out of the band after a real second-sensor reading: still that reading",
         {{true, false, true, true, "12"}, {false, false, false, true, "12"}}},
        {"out of the band, the supply's own reading answers",
         {{true, false, true, true, "12"}, {false, true, false, true, "12.1"}}},
        {"in the band throughout, the second sensor silent at first",
         {{true, true, false, false, "0"}, {true, true, true, true, "12"}}},
    };
    for (const Case& c : cases) {
        FakeHid fresh;
        fresh.addSupply("/dev/hidraw0");
        device::DeviceLink freshLink{fresh};
        settings::SettingsStore freshStore;
        Engine e{freshLink, freshStore, NumberLocale{}};
        e.discover();
        queueDelivery(fresh);
        for (const Cycle& cycle : c.cycles) {
            const std::size_t from = fresh.answers.size();
            queueCycle(fresh);
            for (std::size_t i = from; i < fresh.answers.size(); ++i) {
                const auto& request = kPollTable[i - from];
                if (request.reg == wire::kRegInputVoltage && !cycle.inBand)
                    fresh.answers[i] = test::readingAnswer(request.reg, 0xCE, 0x0D);
                // An answer for another register: this one says nothing this cycle.
                if ((request.reg == wire::kRegTemperature && !cycle.ownAnswers) ||
                    (request.reg == wire::kRegTemperature2 && !cycle.secondAnswers))
                    fresh.answers[i] = test::readingAnswer(0x00, 0xCE, 0x0D);
            }
            const TickReport report = e.tick();
            ASSERT_EQ(report.kind, TickKind::Cycle) << c.what;
            EXPECT_EQ(report.present.test(telemetryIndex(&Telemetry::temperature)), cycle.present) << c.what;
            EXPECT_EQ(report.telemetry.temperature, cycle.shown) << c.what;
        }
    }
}

// While the supply is gone, a tick reports none of what it said before.
TEST_F(EngineFixture, ATickThatFindsNoSupplyReportsNoReadings)
{
    engine.discover();
    queueDelivery(hid);
    queueCycle(hid);
    ASSERT_TRUE(engine.tick().present.test(telemetryIndex(&Telemetry::current5V)));
    queueCycleLostAt(hid, 3, ReadStatus::Failed);
    engine.tick();
    hid.devices.clear();  // unplugged
    const TickReport searching = engine.tick();
    ASSERT_EQ(searching.kind, TickKind::Rediscovery);
    EXPECT_FALSE(searching.devicePresent);
    EXPECT_TRUE(searching.present.none());
}

}  // namespace
}  // namespace kvrns
