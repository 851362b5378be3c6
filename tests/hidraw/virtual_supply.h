// A supply made of a real kernel's HID device, for testing the hidapi path
// end to end: the kernel creates the hidraw node, the program under test finds
// it, writes requests and reads answers exactly as with the real supply.
//
// Two ways of plugging it in:
//   Uhid    through /dev/uhid: hid-core and hidraw, no USB underneath.
//   Gadget  a USB device on dummy_hcd through configfs's f_hid, so reports go
//           through usbhid and udev rules can match the USB parent. Needs
//           configfs mounted on /sys/kernel/config and the modules
//           libcomposite, usb_f_hid and dummy_hcd loaded.
//
// It answers from a script in the form `--device script:FILE` reads, with
// the same matching rules; a request the script does not answer gets no
// answer, so the program's read waits out its time limit. Linux only; must
// run as root.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "device/script_supply.h"
#include "protocol/wire.h"

namespace kvrns::hidraw {

enum class PlugMode { Uhid, Gadget };

class DeviceChannel;

class PlugError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class VirtualSupply {
public:
    VirtualSupply(PlugMode mode, std::unique_ptr<device::ScriptSupply> script);
    ~VirtualSupply();  // unplugs
    VirtualSupply(const VirtualSupply&) = delete;
    VirtualSupply& operator=(const VirtualSupply&) = delete;

    // Creates the device and returns once the kernel has its hidraw node.
    // Throws PlugError saying what the kernel refused.
    void plug();
    // Removes the device; a read the program has waiting ends at once.
    void unplug();

    // The next time `request` arrives, the supply is unplugged instead of
    // answering it, with the program's read waiting for the answer.
    void unplugOnRequest(const Report& request);

    bool plugged() const;
    // The hidraw node of the plugged device, such as /dev/hidraw0.
    std::string hidrawNode() const;

    // Every request received since plug() or clearRequests(), in order, as
    // 65-byte reports with the report-ID byte first.
    std::vector<Report> requests() const;
    void clearRequests();
    // Waits until `done` holds for the requests or the state, or `limit`
    // passes; returns whether it held.
    bool waitFor(const std::function<bool(const std::vector<Report>&, bool plugged)>& done,
                 std::chrono::milliseconds limit);

private:
    void serve();
    void handleRequest(const Report& request);
    void answer(const Report& report);
    void plugOnDeviceThread();
    void unplugOnDeviceThread();
    void runOnDeviceThread(std::function<void()> work);

    PlugMode mode_;
    std::unique_ptr<device::ScriptSupply> script_;
    std::unique_ptr<DeviceChannel> channel_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Report> requests_;
    std::optional<Report> unplugOn_;
    bool plugged_ = false;
    std::string node_;
    std::deque<std::function<void()>> work_;
    bool stopping_ = false;
    int wakeFd_ = -1;
    std::thread thread_;
};

}  // namespace kvrns::hidraw
