// The polling engine: once a tick, rediscovery or one polling cycle (pending
// fine-tune delivery, the sixteen requests, the stall check), then the
// readout and the warning evaluation; and the fine-tune and rail-mode
// exchanges the user asks for. Single-threaded and synchronous: EngineThread
// runs it off the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/numtext.h"
#include "device/device_link.h"
#include "protocol/readout.h"
#include "protocol/telemetry.h"
#include "settings/settings_store.h"
#include "warnings/evaluation.h"

namespace kvrns {

// The cycle state, named as the dashboard's public variables are.
struct CycleState {
    int pollStep = 0;  // next request, 0..15; continues where a cut-short cycle stopped
    bool cycleDone = false;
    int UsbNum = 0;     // pollStep after the previous pass
    int UsbCount = 0;   // passes without progress
    int SetVolNum = 0;  // 0: fine-tune steps and rail mode still to deliver
    int USBAdj = 0;     // rail of the last fine-tune exchange: 1 +3.3V, 2 +5V, 3 +12V
    int VolNum = 0;     // step sent, then the step acknowledged
};

enum class TickKind {
    Rediscovery,  // no supply was open: discovery ran instead of a cycle
    Cycle,        // a cycle ran (perhaps cut short by a lost supply)
    Failed,       // a reading could not be read as a number; the cycle was abandoned
};

// A stored fine-tune step that is not a whole number 1..9: delivery sends
// nothing for its rail and goes on with the others.
struct SettingProblem {
    int field = 0;     // settings field 15, 16 or 17
    std::string text;  // what the field holds
    bool operator==(const SettingProblem&) const = default;
    auto operator<=>(const SettingProblem&) const = default;

    // "+3.3V", "+5V" or "+12V", the output the field's step trims.
    std::string_view railName() const;
};

// Delivery finds the same problem at every start and after every reset;
// the user is told each one once.
class SettingProblemsTold {
public:
    // The problems among `found` not told before, now counted as told.
    std::vector<SettingProblem> fresh(const std::vector<SettingProblem>& found);

private:
    std::set<SettingProblem> told_;
};

struct TickReport {
    TickKind kind = TickKind::Rediscovery;
    std::uint64_t sequence = 0;     // 1 for the engine's first tick, then one more for each
    std::int64_t finishedAtMs = 0;  // when the tick ended, milliseconds since the epoch, UTC
    bool devicePresent = false;
    bool delivered = false;                       // the stored steps and rail mode went out first
    bool deliveryPending = false;                 // after the tick, they still await an acknowledgement
    int readingsAnswered = 0;                     // reading requests of this tick whose answer passed its tests
    TelemetryPresence present;                    // the values that are real readings (see TelemetryPresence)
    TelemetryPresence answered;                   // the values an answer has set since the supply was found
    std::vector<SettingProblem> settingProblems;  // found by this tick's delivery
    Telemetry telemetry;
    Readout readout;
    std::vector<warnings::Warning> warnings;
    int OvpWarmflag = 0;  // over-voltage cycles in a row after this cycle's evaluation
    std::string error;    // kReadUsbMessage when Failed
    std::string errorDetail;
};

// What the supply said to a fine-tune or rail-mode frame.
struct AckOutcome {
    bool sent = false;          // a frame went out to an open supply
    bool acknowledged = false;  // a write answer for the register asked
    int valueInForce = -1;      // answer byte 5 when acknowledged
    bool refused = false;       // nothing went out: no such rail, or a step outside 1..9
    // An answer that named a step outside 1..9: not stored, not taken as an
    // acknowledgement.
    std::optional<int> stepOutOfRange;
    // The rail voltage an answer in read form carried, "0.00", for
    // ILabel_txt(USBAdj - 1).
    std::optional<std::string> voltageShown;
};

class Engine {
public:
    Engine(device::DeviceLink& link, settings::SettingsStore& settings, NumberLocale locale,
           WallMillis wallClock = systemMillis());

    // FindTheHid; stores the result in devicePresent. A supply found after a
    // discovery that found none (unplugged and plugged back, re-enumerated
    // after a resume) may run its defaults: the stored steps and rail mode
    // are delivered again and its readings count as absent until answered.
    bool discover();

    // One tmrDelay tick.
    TickReport tick();

    // The fine-tune arrows: USBAdj = usbAdj, VolNum = step, applyFineTune.
    // Without a supply this runs discovery and sends nothing.
    AckOutcome fineTune(int usbAdj, int step);
    // The rail lever, after it has set railMode: sendRailMode and
    // readAcknowledgement.
    AckOutcome switchRailMode();
    // A settings read after start-up: the next cycle delivers again.
    void clearSetVolNum() { state_.SetVolNum = 0; }

    // Runs after every exchange of the read loop; requests queued by the
    // user run here as whole exchanges of their own.
    void setBetweenExchanges(std::function<void()> hook) { betweenExchanges_ = std::move(hook); }

    const CycleState& state() const { return state_; }
    const Telemetry& telemetry() const { return telemetry_; }
    const Readout& readout() const { return readout_; }
    device::DeviceLink& link() { return link_; }
    int ovpWarmflag() const { return evaluator_.OvpWarmflag(); }
    // The values the supply's answers have set since it was found.
    const TelemetryPresence& answered() const { return answered_; }

private:
    std::vector<SettingProblem> deliverSettings();
    AckOutcome applyFineTune();
    AckOutcome readAcknowledgement();
    void readPollAnswer();
    TickReport publish(TickKind kind);
    // The supply went: nothing it said before is a reading of what is found
    // next, nor of the ticks that find nothing.
    void forgetReadings();

    device::DeviceLink& link_;
    settings::SettingsStore& settings_;
    NumberLocale locale_;
    WallMillis wallClock_;
    CycleState state_;
    std::uint64_t sequence_ = 0;
    bool supplyWasAbsent_ = true;
    TelemetryPresence answered_;
    bool lastDerivationWhole_ = false;
    // Whether the temperature on show is a real reading: the supply's own
    // (0x8D) or one derived from a second sensor that answered, whichever
    // set it last.
    bool temperatureReal_ = false;
    int readingsThisTick_ = 0;
    Telemetry telemetry_;
    Readout readout_;
    warnings::WarningEvaluator evaluator_;
    std::function<void()> betweenExchanges_;
};

// The texts on show that the warning evaluation compares.
warnings::WarningInputs warningInputs(const Readout& readout, const Telemetry& telemetry,
                                      const settings::SettingValues& values, int railMode, NumberLocale locale);

}  // namespace kvrns
