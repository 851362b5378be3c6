// The --device sim:OPTION,... value: any text is taken or refused with a
// reason naming what is wrong, and a supply built from taken options
// answers a whole cycle without a fault of its own.
#include <string>

#include "device/device_link.h"
#include "device/device_source.h"
#include "fuzz_support.h"
#include "protocol/commands.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kvrns;
    const std::string options(reinterpret_cast<const char*>(data), size);
    double now = 0;
    auto opened = device::makeBackend(
        "sim:" + options, [&now] { return now; }, [&now](double s) { now += s; });
    if (!opened.backend) {
        fuzz::check(opened.error.rfind("--device sim:", 0) == 0 && opened.error.size() > 14 + options.size(),
                    "a refusal that does not say why: " + fuzz::printable(opened.error));
        return 0;
    }
    device::DeviceLink link(*opened.backend);
    link.devicePresent = link.FindTheHid();
    Telemetry telemetry;
    for (int step = 0; step < kPollSteps && link.devicePresent; ++step) {
        link.writeFrame(kPollTable[static_cast<std::size_t>(step)].frameText);
        link.readInputReport();
        applyPollAnswer(step, link.inputReport, telemetry, NumberLocale{});
    }
    fuzz::check(now <= kPollSteps * 1.5 + 1e-9, "a cycle waited longer than sixteen read limits");
    return 0;
}
