// kvrns-virtual-supply: plugs a supply answering from a script into this
// machine's kernel, for trying the programs on a machine without the real
// one. SIGUSR1 unplugs it, SIGUSR2 plugs it back, SIGINT or SIGTERM ends.
#include <signal.h>

#include <iostream>
#include <string>

#include "tests/hidraw/virtual_supply.h"

int main(int argc, char** argv)
{
    using namespace kvrns;
    const std::string usage = "usage: kvrns-virtual-supply [--gadget] SCRIPT\n";
    hidraw::PlugMode mode = hidraw::PlugMode::Uhid;
    std::string script;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--gadget")
            mode = hidraw::PlugMode::Gadget;
        else if (script.empty() && !arg.starts_with("-"))
            script = arg;
        else
            return std::cerr << usage, 64;
    }
    if (script.empty()) return std::cerr << usage, 64;

    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGUSR1, SIGUSR2, SIGINT, SIGTERM}) sigaddset(&signals, s);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before the device thread starts
    try {
        hidraw::VirtualSupply supply(mode, device::ScriptSupply::fromFile(script));
        supply.plug();
        std::cout << "plugged in at " << supply.hidrawNode() << std::endl;
        for (int received = 0; sigwait(&signals, &received) == 0;) {
            if (received == SIGUSR1) {
                supply.unplug();
                std::cout << "unplugged" << std::endl;
            } else if (received == SIGUSR2) {
                supply.plug();
                std::cout << "plugged in at " << supply.hidrawNode() << std::endl;
            } else {
                break;
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "kvrns-virtual-supply: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
