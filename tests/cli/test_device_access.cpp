/*
 * Discovery over a fake HID bus keeps a list of supply interfaces it found but could not open,
 * leaving out a device that is not a supply, and builds that list anew on every search. The
 * command line turns a supply it may not open into an explanation that carries the system's fix.
 * The command line cases run in process through runCli on simulated devices, one locked and one
 * unplugged.
 */
#include <gtest/gtest.h>

#include "cli/cli_runner.h"
#include "device/device_link.h"
#include "platform/folders.h"
#include "settings/settings.h"
#include "support/fake_hid.h"
#include "support/temp_dir.h"

namespace kvrns {
namespace {

TEST(DeviceAccess, DiscoveryNotesTheSuppliesItMayNotOpen)
{
    test::FakeHid hid;
    hid.addSupply("/dev/hidraw1");
    hid.devices.back().openable = false;
    hid.devices.push_back({{"/dev/hidraw2", 0x046D, 0xC52B}, false, {}});  // someone else's device
    device::DeviceLink link(hid);
    EXPECT_FALSE(link.FindTheHid());
    ASSERT_EQ(link.refusedInterfaces().size(), 1u);
    EXPECT_EQ(link.refusedInterfaces()[0].path, "/dev/hidraw1");
    EXPECT_EQ(link.refusedInterfaces()[0].reason, "permission denied");

    hid.addSupply("/dev/hidraw3");
    EXPECT_TRUE(link.FindTheHid());  // the one it may open is taken, as before
    EXPECT_EQ(link.devicePath(), "/dev/hidraw3");
    EXPECT_EQ(link.refusedInterfaces().size(), 1u);

    // With the locked supply removed, the next search clears the list.
    hid.devices.erase(hid.devices.begin());
    EXPECT_TRUE(link.FindTheHid());
    EXPECT_TRUE(link.refusedInterfaces().empty());
}

TEST(DeviceAccess, TheCliExplainsTheMissingUdevRule)
{
    test::TempDir dir;
    const std::string settingsArg =
        "--settings=" + dir.file("TALVORN.txt", std::string(settings::kDefaultLine) + "\r\n").string();
    for (const char* command : {"status", "watch", "tune"}) {
        std::vector<std::string> args = {command, "--device", "sim:locked", settingsArg};
        // Keeps watch from keeping history for this run.
        if (std::string(command) == "watch") args.push_back("--history=off");
        // tune takes the rail and the step right after the command: tune 12V 5.
        if (std::string(command) == "tune") args.insert(args.begin() + 1, {"12V", "5"});
        const auto r = test::runCli(args);
        EXPECT_EQ(r.status, 2) << command;
        EXPECT_TRUE(r.err.starts_with("no power supply found\n")) << r.err;
        EXPECT_NE(r.err.find("a supply was found at sim:0, but this user may not open it (Permission denied)"),
                  std::string::npos)
            << r.err;
        // What to do about it is the system's: the udev rule on Linux.
        EXPECT_NE(r.err.find(platform::deviceAccessHint()), std::string::npos) << r.err;
#if defined(__linux__)
        EXPECT_NE(r.err.find("70-kvrns.rules"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("udevadm control --reload && sudo udevadm trigger"), std::string::npos) << r.err;
#endif
    }
    // A supply that is absent gets only the first line, with no access hint.
    const auto absent = test::runCli({"status", "--device", "sim:unplugged", settingsArg});
    EXPECT_EQ(absent.status, 2);
    EXPECT_EQ(absent.err, "no power supply found\n");
}

}  // namespace
}  // namespace kvrns
