/*
 * Runs the supply's exchanges over a DeviceLink. Each tick either rediscovers a lost supply or
 * runs a polling cycle. A cycle first delivers the stored fine-tune steps and rail mode when
 * SetVolNum is 0, then walks the poll table one request and answer at a time until the table wraps
 * or progress stalls, then builds the readout and warnings into a TickReport. Fine-tune and
 * rail-mode answers pass through readAcknowledgement, which writes acknowledged steps back to the
 * settings and sets SetVolNum once the +12V step or the rail mode is confirmed. answered_ and
 * temperatureReal_ track which values are real readings; both are cleared when the supply is
 * missing or reappears.
 */
#include "protocol/engine.h"

#include "protocol/commands.h"
#include "protocol/linear.h"

namespace kvrns {

using namespace wire;

Engine::Engine(device::DeviceLink& link, settings::SettingsStore& settings, NumberLocale locale, WallMillis wallClock)
    : link_(link), settings_(settings), locale_(locale), wallClock_(std::move(wallClock))
{
}

bool Engine::discover()
{
    // A read that failed outright saw the supply go, however soon it is back.
    if (link_.connectionFailed()) supplyWasAbsent_ = true;
    link_.devicePresent = link_.FindTheHid();
    if (!link_.devicePresent) {
        supplyWasAbsent_ = true;
        forgetReadings();
    } else if (supplyWasAbsent_) {
        supplyWasAbsent_ = false;
        // SetVolNum 0 makes the next tick deliver the stored steps and rail mode again to the
        // supply that came back.
        state_.SetVolNum = 0;
        forgetReadings();
    }
    return link_.devicePresent;
}

void Engine::forgetReadings()
{
    answered_.reset();
    lastDerivationWhole_ = false;
    temperatureReal_ = false;
}

TickReport Engine::tick()
{
    // Counted afresh each tick; readPollAnswer adds one for each reading it accepts.
    readingsThisTick_ = 0;
    if (!link_.devicePresent) {
        discover();
        return publish(TickKind::Rediscovery);
    }
    try {
        // Delivery runs before the polling loop, so its acknowledgements are read before the first
        // poll frame goes out.
        const bool delivering = state_.SetVolNum == 0;
        std::vector<SettingProblem> problems;
        if (delivering) problems = deliverSettings();

        state_.cycleDone = false;
        // Each pass writes the frame for pollStep and reads its answer. The loop ends when
        // readPollAnswer wraps step 15 to 0, or when the stall check below gives up.
        while (!state_.cycleDone) {
            link_.writeFrame(kPollTable[static_cast<std::size_t>(state_.pollStep)].frameText);
            readPollAnswer();
            // User requests run here between exchanges and use the same link, so they can change
            // devicePresent and the last input report.
            if (betweenExchanges_) betweenExchanges_();
            // readPollAnswer leaves pollStep unchanged when no supply is open. Passes that end on
            // the pollStep of the pass before raise UsbCount, and the third such pass in a row
            // takes it to 3 and ends the cycle.
            state_.UsbCount = state_.pollStep == state_.UsbNum ? state_.UsbCount + 1 : 0;
            state_.UsbNum = state_.pollStep;
            if (state_.UsbCount > 2) {  // stalled: give up this cycle, rediscover next tick
                state_.cycleDone = true;
                link_.devicePresent = false;
            }
        }
        state_.cycleDone = false;

        const int railMode = settings_.railMode();
        updateReadout(telemetry_, readout_, railMode, locale_);
        // Inside a mains band the temperature shown is the second sensor's.
        if (readout_.derived) temperatureReal_ = answered_.test(telemetryIndex(&Telemetry::temperature2));
        TickReport report = publish(TickKind::Cycle);
        report.delivered = delivering;
        report.settingProblems = std::move(problems);
        report.warnings =
            evaluator_.evaluate(warningInputs(readout_, telemetry_, settings_.values(), railMode, locale_));
        report.OvpWarmflag = evaluator_.OvpWarmflag();
        return report;
    } catch (const ReadUsbError& e) {
        // Whatever pollStep holds when the exception is thrown stays in place, so the next cycle
        // resumes from that step.
        state_.cycleDone = false;
        TickReport report = publish(TickKind::Failed);
        report.error = kReadUsbMessage;
        report.errorDetail = e.what();
        return report;
    }
}

void Engine::readPollAnswer()
{
    if (!link_.devicePresent) return;
    link_.readInputReport();
    const int step = state_.pollStep;
    // pollStep moves on before the answer is applied, so a rejected answer does not make the same
    // request repeat.
    if (step == kPollSteps - 1) {
        state_.pollStep = 0;
        state_.cycleDone = true;
    } else {
        state_.pollStep = step + 1;
    }
    const PollRequest& request = kPollTable[static_cast<std::size_t>(step)];
    // Only answers with a target are counted and marked as answered. Identity answers update
    // telemetry but count toward neither.
    if (applyPollAnswer(step, link_.inputReport, telemetry_, locale_) && request.target) {
        answered_.set(telemetryIndex(request.target));
        if (request.target == &Telemetry::temperature) temperatureReal_ = true;
        ++readingsThisTick_;
    }
}

std::vector<SettingProblem> Engine::deliverSettings()
{
    std::vector<SettingProblem> problems;
    for (int rail = 1; rail <= 3; ++rail) {
        // USBAdj moves on even for a rail that is skipped, so an
        // acknowledged rail mode still completes the delivery.
        state_.USBAdj = rail;
        // The three rails' fields are consecutive from TuneStep3V3: rail 2 reads TuneStep3V3 + 1,
        // the +5V step.
        const int field = settings::TuneStep3V3 + rail - 1;
        const std::string text = settings_.value(field);
        const auto step = settings::tuneStepOf(text, locale_);
        // An unreadable step is reported and its rail gets no frame. The rail-mode frame still
        // goes out after the loop.
        if (!step) {
            problems.push_back({field, text});
            continue;
        }
        state_.VolNum = *step;
        applyFineTune();
    }
    // USBAdj is 3 at this point. readAcknowledgement needs that before an acknowledged rail mode
    // sets SetVolNum to 1.
    link_.writeFrame(railModeFrame(settings_.railMode()));
    readAcknowledgement();
    return problems;
}

AckOutcome Engine::fineTune(int usbAdj, int step)
{
    state_.USBAdj = usbAdj;
    state_.VolNum = step;
    return applyFineTune();
}

AckOutcome Engine::applyFineTune()
{
    // Without an open supply the call becomes a discovery, and the returned outcome keeps its
    // defaults (sent is false).
    if (!link_.devicePresent) {
        discover();
        return {};
    }
    const auto frame = fineTuneFrame(state_.USBAdj, state_.VolNum);
    // Nothing is written or read for a refused frame.
    if (!frame) {
        AckOutcome refused;
        refused.refused = true;
        return refused;
    }
    link_.writeFrame(*frame);
    AckOutcome outcome = readAcknowledgement();
    // A write answer counts as acknowledgement only if it names the register of the rail that was
    // asked.
    outcome.acknowledged = outcome.acknowledged && link_.inputReport[kAnsRegister] == tuneRegister(state_.USBAdj);
    return outcome;
}

AckOutcome Engine::switchRailMode()
{
    // Written whether or not a supply is open; without one it goes nowhere.
    link_.writeFrame(railModeFrame(settings_.railMode()));
    AckOutcome outcome = readAcknowledgement();
    outcome.acknowledged = outcome.acknowledged && link_.inputReport[kAnsRegister] == kRegRailMode;
    return outcome;
}

AckOutcome Engine::readAcknowledgement()
{
    AckOutcome outcome;
    // Without an open supply nothing is read, and sent stays false.
    if (!link_.devicePresent) return outcome;
    outcome.sent = true;
    link_.readInputReport();
    const Report& answer = link_.inputReport;
    // An answer with invalid status acknowledges nothing and stores nothing.
    if (answer[kAnsStatus] == kStatusInvalid) return outcome;

    if (answer[kAnsCommand] == kCmdWrite) {
        const std::uint8_t reg = answer[kAnsRegister];
        const bool tuneRegisterAnswered = reg == kRegTune3V3 || reg == kRegTune5V || reg == kRegTune12V;
        // Only tune-register answers are range-checked; the value in a rail-mode answer is taken
        // as it comes.
        if (tuneRegisterAnswered && !tuneStepAllowed(answer[kAnsValue])) {
            // A step the supply cannot run is no confirmation of anything.
            outcome.stepOutOfRange = answer[kAnsValue];
            return outcome;
        }
        // VolNum takes the supply's value, which may differ from the step sent, and that value is
        // what goes into the settings.
        state_.VolNum = answer[kAnsValue];
        outcome.acknowledged = true;
        outcome.valueInForce = state_.VolNum;
        const std::string step = std::to_string(state_.VolNum);
        // The step is stored only when the answered register matches the rail in USBAdj; a
        // mismatch still counts as acknowledged. Since +12V and rail mode are delivered last,
        // their acknowledgement sets SetVolNum to 1 and marks delivery complete.
        if (reg == kRegTune3V3 && state_.USBAdj == 1) {
            settings_.setValue(settings::TuneStep3V3, step);
        } else if (reg == kRegTune5V && state_.USBAdj == 2) {
            settings_.setValue(settings::TuneStep5V, step);
        } else if (reg == kRegTune12V && state_.USBAdj == 3) {
            settings_.setValue(settings::TuneStep12V, step);
            state_.SetVolNum = 1;
        } else if (reg == kRegRailMode && state_.USBAdj == 3) {
            state_.SetVolNum = 1;
        }
        return outcome;
    }
    // A write answered in read form carries the rail's voltage.
    if (answer[kAnsCommand] == kCmdRead && answer[kAnsLow] == kAckVoltageMarker && state_.USBAdj >= 1 &&
        state_.USBAdj <= 3) {
        const std::string volts = decodeLinear(answer[kAnsHigh], answer[kAnsLow], locale_);
        // The decoded text is parsed back and shown with two decimals, so a decoded 3.312 is shown
        // as "3.31".
        const std::string shown = formatFixed(*parseNumber(volts, locale_), 2, locale_);
        std::string Telemetry::*const targets[] = {&Telemetry::voltage3V3, &Telemetry::voltage5V,
                                                   &Telemetry::voltage12V};
        // USBAdj 1, 2 or 3 selects voltage3V3, voltage5V or voltage12V, and the same index in
        // ILabel_txt.
        telemetry_.*targets[state_.USBAdj - 1] = shown;
        readout_.ILabel_txt[static_cast<std::size_t>(state_.USBAdj - 1)] = shown;
        outcome.voltageShown = shown;
    }
    return outcome;
}

std::string_view SettingProblem::railName() const
{
    static constexpr std::string_view kRails[] = {"+3.3V", "+5V", "+12V"};
    // Field TuneStep3V3 + 2 gives "+12V", and a field outside the three gives "?".
    const int rail = field - settings::TuneStep3V3;
    return rail >= 0 && rail < 3 ? kRails[rail] : std::string_view{"?"};
}

std::vector<SettingProblem> SettingProblemsTold::fresh(const std::vector<SettingProblem>& found)
{
    std::vector<SettingProblem> untold;
    for (const SettingProblem& problem : found)
        if (told_.insert(problem).second) untold.push_back(problem);
    return untold;
}

TickReport Engine::publish(TickKind kind)
{
    TickReport report;
    report.kind = kind;
    // The counter is incremented before use, so the first report carries sequence 1.
    report.sequence = ++sequence_;
    report.finishedAtMs = wallClock_();
    report.readingsAnswered = readingsThisTick_;
    report.answered = answered_;
    report.present = presenceAfterReadout(answered_, kind == TickKind::Cycle && readout_.derived, lastDerivationWhole_);
    // The temperature bit is set from temperatureReal_, whatever presenceAfterReadout put there.
    report.present.set(telemetryIndex(&Telemetry::temperature), temperatureReal_);
    report.devicePresent = link_.devicePresent;
    report.deliveryPending = state_.SetVolNum == 0;
    report.telemetry = telemetry_;
    report.readout = readout_;
    return report;
}

warnings::WarningInputs warningInputs(const Readout& readout, const Telemetry& telemetry,
                                      const settings::SettingValues& values, int railMode, NumberLocale locale)
{
    const settings::SettingsView view = settings::viewOf(values, railMode, locale);
    warnings::WarningInputs in;
    in.HLabel_txt = view.HLabel_txt;
    in.LLabel_txt = view.LLabel_txt;
    in.FLabel_txt = readout.FLabel_txt;
    in.ILabel_txt = readout.ILabel_txt;
    in.temperature = telemetry.temperature;
    in.temperature2 = telemetry.temperature2;
    in.railMode = railMode;
    return in;
}

}  // namespace kvrns
