#include "tests/hidraw/virtual_supply.h"

#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>

#include "cli/process.h"
#include "support/temp_dir.h"

namespace kvrns::hidraw {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kPayload = wire::kReportLength - 1;  // 64 bytes, no report ID on the wire

// Vendor-defined, one 64-byte input and one 64-byte output report, no report
// IDs: what the supply declares.
constexpr std::array<std::uint8_t, 34> kReportDescriptor = {
    0x06, 0x00, 0xFF,        // Usage Page (vendor defined 0xFF00)
    0x09, 0x01,              // Usage (1)
    0xA1, 0x01,              // Collection (Application)
    0x09, 0x02,              //   Usage (2)
    0x15, 0x00,              //   Logical Minimum (0)
    0x26, 0xFF, 0x00,        //   Logical Maximum (255)
    0x75, 0x08,              //   Report Size (8)
    0x95, 0x40,              //   Report Count (64)
    0x81, 0x02,              //   Input (Data, Variable, Absolute)
    0x09, 0x03,              //   Usage (3)
    0x15, 0x00, 0x26, 0xFF,  //   Logical Minimum (0), Logical Maximum (255)
    0x00, 0x75, 0x08,        //   Report Size (8)
    0x95, 0x40,              //   Report Count (64)
    0x91, 0x02,              //   Output (Data, Variable, Absolute)
    0xC0,                    // End Collection
};

std::string systemError(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// Each device gets its own serial number, which the kernel shows as the HID
// device's HID_UNIQ, so its hidraw node can be told from any other.
std::string uniqueSerial()
{
    static std::atomic<int> counter{0};
    return "KVRNS-VIRTUAL-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

void writeAttribute(const fs::path& path, const std::string& value)
{
    std::ofstream out(path, std::ios::binary);
    out << value;
    out.flush();
    if (!out) throw PlugError("cannot write " + value + " to " + path.string());
}

// The /dev node of the hidraw device whose HID parent carries `serial`, once
// devtmpfs has made it. A gadget enumerates over USB first, so this waits.
std::string waitForHidrawNode(const std::string& serial)
{
    std::string node;
    const bool found = test::eventually(
        [&] {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator("/sys/class/hidraw", ec)) {
                const std::string uevent = test::readFile(entry.path() / "device" / "uevent");
                if (uevent.find("HID_UNIQ=" + serial + "\n") == std::string::npos) continue;
                const fs::path dev = fs::path("/dev") / entry.path().filename();
                if (!fs::exists(dev)) return false;
                node = dev.string();
                return true;
            }
            return false;
        },
        std::chrono::seconds(20));
    if (!found) throw PlugError("the kernel made no hidraw node for the device " + serial);
    return node;
}

}  // namespace

// One plugged device: the descriptor to poll for requests, and the way to
// answer them. Destroying it unplugs the device.
class DeviceChannel {
public:
    virtual ~DeviceChannel() = default;
    virtual int fd() const = 0;
    // The request read, or nothing when the event was not a request.
    virtual std::optional<Report> readRequest() = 0;
    virtual void send(const Report& answer) = 0;
    std::string node;
};

namespace {

class UhidChannel final : public DeviceChannel {
public:
    UhidChannel()
    {
        fd_ = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
        if (fd_ < 0) throw PlugError(systemError("cannot open /dev/uhid"));
        const std::string serial = uniqueSerial();
        uhid_event event{};
        event.type = UHID_CREATE2;
        auto& create = event.u.create2;
        std::snprintf(reinterpret_cast<char*>(create.name), sizeof create.name, "TALVORN QUORLANE (virtual)");
        std::snprintf(reinterpret_cast<char*>(create.uniq), sizeof create.uniq, "%s", serial.c_str());
        std::copy(kReportDescriptor.begin(), kReportDescriptor.end(), create.rd_data);
        create.rd_size = kReportDescriptor.size();
        // hidapi leaves out a USB-bus device that has no USB parent, which a
        // uhid device never has; Bluetooth is the bus uhid devices really use.
        create.bus = 0x05;  // BUS_BLUETOOTH
        create.vendor = wire::kVendorId;
        create.product = wire::kProductId;
        if (!send(event)) {
            const std::string problem = systemError("uhid refused to create the device");
            ::close(fd_);
            throw PlugError(problem);
        }
        try {
            node = waitForHidrawNode(serial);
        } catch (...) {
            ::close(fd_);
            throw;
        }
    }
    ~UhidChannel() override
    {
        uhid_event event{};
        event.type = UHID_DESTROY;
        send(event);
        ::close(fd_);
    }

    int fd() const override { return fd_; }

    std::optional<Report> readRequest() override
    {
        uhid_event event{};
        if (::read(fd_, &event, sizeof event) <= 0 || event.type != UHID_OUTPUT) return std::nullopt;
        const auto& output = event.u.output;
        Report request{};
        // hidraw passes the report-ID byte on with the report; keep the
        // report's own shape if it ever does not.
        const std::size_t size = std::min<std::size_t>(output.size, sizeof output.data);
        const std::size_t offset = size >= wire::kReportLength ? 0 : 1;
        std::copy_n(output.data, std::min(size, request.size() - offset), request.begin() + offset);
        return request;
    }

    void send(const Report& answer) override
    {
        uhid_event event{};
        event.type = UHID_INPUT2;
        event.u.input2.size = kPayload;
        std::copy_n(answer.begin() + 1, kPayload, event.u.input2.data);
        send(event);
    }

private:
    bool send(const uhid_event& event) { return ::write(fd_, &event, sizeof event) == sizeof event; }
    int fd_ = -1;
};

class GadgetChannel final : public DeviceChannel {
public:
    GadgetChannel()
    {
        const std::string serial = uniqueSerial();
        root_ = fs::path("/sys/kernel/config/usb_gadget") / serial;
        try {
            build(serial);
            bind();
            node = waitForHidrawNode(serial);
        } catch (...) {
            tearDown();
            throw;
        }
    }
    ~GadgetChannel() override { tearDown(); }

    int fd() const override { return fd_; }

    std::optional<Report> readRequest() override
    {
        // usbhid sends the report without its 0x00 report-ID byte.
        std::array<std::uint8_t, wire::kReportLength> buffer{};
        const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
        if (got <= 0) return std::nullopt;
        Report request{};
        std::copy_n(buffer.begin(), std::min<std::size_t>(got, kPayload), request.begin() + 1);
        return request;
    }

    void send(const Report& answer) override
    {
        if (::write(fd_, answer.data() + 1, kPayload) < 0) {
            // The host is gone between request and answer; nothing to tell.
        }
    }

private:
    void build(const std::string& serial)
    {
        if (!fs::exists("/sys/kernel/config/usb_gadget"))
            throw PlugError("configfs has no usb_gadget (mount configfs and load libcomposite)");
        fs::create_directory(root_);
        writeAttribute(root_ / "idVendor", "0x04d8");
        writeAttribute(root_ / "idProduct", "0xf590");
        writeAttribute(root_ / "bcdUSB", "0x0200");
        fs::create_directory(root_ / "strings/0x409");
        writeAttribute(root_ / "strings/0x409/manufacturer", "TALVORN");
        writeAttribute(root_ / "strings/0x409/product", "QUORLANE (virtual)");
        writeAttribute(root_ / "strings/0x409/serialnumber", serial);
        fs::create_directory(root_ / "configs/c.1");
        fs::create_directory(root_ / "configs/c.1/strings/0x409");
        writeAttribute(root_ / "configs/c.1/strings/0x409/configuration", "HID");
        fs::create_directory(root_ / "functions/hid.usb0");
        const fs::path function = root_ / "functions/hid.usb0";
        writeAttribute(function / "protocol", "0");
        writeAttribute(function / "subclass", "0");
        writeAttribute(function / "report_length", std::to_string(kPayload));
        writeAttribute(function / "report_desc", std::string(kReportDescriptor.begin(), kReportDescriptor.end()));
        fs::create_directory_symlink(function, root_ / "configs/c.1/hid.usb0");
        // f_hid names its character device after the instance's minor number.
        const std::string dev = test::readFile(function / "dev");  // "MAJOR:MINOR\n"
        gadgetNode_ = "/dev/hidg" + std::to_string(std::stoi(dev.substr(dev.find(':') + 1)));
    }

    void bind()
    {
        std::string udc;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator("/sys/class/udc", ec)) {
            udc = entry.path().filename().string();
            break;
        }
        if (udc.empty()) throw PlugError("no USB device controller (load dummy_hcd)");
        writeAttribute(root_ / "UDC", udc);
        bound_ = true;
        if (!test::eventually([&] { return fs::exists(gadgetNode_); }, std::chrono::seconds(10)))
            throw PlugError(gadgetNode_ + " did not appear");
        fd_ = ::open(gadgetNode_.c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ < 0) throw PlugError(systemError("cannot open " + gadgetNode_));
    }

    void tearDown()
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        std::error_code ec;
        if (bound_) {
            std::ofstream(root_ / "UDC") << "\n";
            bound_ = false;
        }
        fs::remove(root_ / "configs/c.1/hid.usb0", ec);
        for (const char* dir : {"configs/c.1/strings/0x409", "configs/c.1", "functions/hid.usb0", "strings/0x409", ""})
            fs::remove(root_ / dir, ec);
    }

    fs::path root_;
    std::string gadgetNode_;
    bool bound_ = false;
    int fd_ = -1;
};

}  // namespace

VirtualSupply::VirtualSupply(PlugMode mode, std::unique_ptr<device::ScriptSupply> script)
    : mode_(mode), script_(std::move(script))
{
    wakeFd_ = eventfd(0, EFD_CLOEXEC);
    if (wakeFd_ < 0) throw PlugError(systemError("eventfd"));
    thread_ = std::thread([this] { serve(); });
}

VirtualSupply::~VirtualSupply()
{
    runOnDeviceThread([this] { unplugOnDeviceThread(); });
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    const std::uint64_t one = 1;
    if (::write(wakeFd_, &one, sizeof one) < 0) {
        // The eventfd cannot fail to count one; nothing to do if it did.
    }
    thread_.join();
    ::close(wakeFd_);
}

void VirtualSupply::plug()
{
    runOnDeviceThread([this] { plugOnDeviceThread(); });
}

void VirtualSupply::unplug()
{
    runOnDeviceThread([this] { unplugOnDeviceThread(); });
}

void VirtualSupply::unplugOnRequest(const Report& request)
{
    std::lock_guard lock(mutex_);
    unplugOn_ = request;
}

bool VirtualSupply::plugged() const
{
    std::lock_guard lock(mutex_);
    return plugged_;
}

std::string VirtualSupply::hidrawNode() const
{
    std::lock_guard lock(mutex_);
    return node_;
}

std::vector<Report> VirtualSupply::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

void VirtualSupply::clearRequests()
{
    std::lock_guard lock(mutex_);
    requests_.clear();
}

bool VirtualSupply::waitFor(const std::function<bool(const std::vector<Report>&, bool)>& done,
                            std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return done(requests_, plugged_); });
}

// Plugging and unplugging happen on the thread that reads the device, so a
// channel is never closed under a read.
void VirtualSupply::runOnDeviceThread(std::function<void()> work)
{
    auto task = std::make_shared<std::packaged_task<void()>>(std::move(work));
    auto done = task->get_future();
    {
        std::lock_guard lock(mutex_);
        work_.push_back([task] { (*task)(); });
    }
    const std::uint64_t one = 1;
    if (::write(wakeFd_, &one, sizeof one) < 0) throw PlugError(systemError("eventfd"));
    done.get();
}

void VirtualSupply::serve()
{
    for (;;) {
        std::array<pollfd, 2> fds{};
        fds[0] = {wakeFd_, POLLIN, 0};
        fds[1] = {channel_ ? channel_->fd() : -1, POLLIN, 0};
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            if (::read(wakeFd_, &count, sizeof count) < 0) continue;
            std::deque<std::function<void()>> work;
            {
                std::lock_guard lock(mutex_);
                work.swap(work_);
                if (stopping_ && work.empty()) return;
            }
            for (auto& item : work) item();
        }
        if (channel_ && (fds[1].revents & POLLIN)) {
            if (const auto request = channel_->readRequest()) handleRequest(*request);
        }
    }
}

void VirtualSupply::handleRequest(const Report& request)
{
    bool unplugNow = false;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        if (unplugOn_ && *unplugOn_ == request) {
            unplugOn_.reset();
            unplugNow = true;
        }
    }
    changed_.notify_all();
    if (unplugNow) {
        unplugOnDeviceThread();
        return;
    }
    if (const auto reply = script_->answer(request)) channel_->send(*reply);
}

void VirtualSupply::plugOnDeviceThread()
{
    if (channel_) return;
    if (mode_ == PlugMode::Uhid)
        channel_ = std::make_unique<UhidChannel>();
    else
        channel_ = std::make_unique<GadgetChannel>();
    {
        std::lock_guard lock(mutex_);
        plugged_ = true;
        node_ = channel_->node;
    }
    changed_.notify_all();
}

void VirtualSupply::unplugOnDeviceThread()
{
    channel_.reset();
    {
        std::lock_guard lock(mutex_);
        plugged_ = false;
        node_.clear();
    }
    changed_.notify_all();
}

}  // namespace kvrns::hidraw
