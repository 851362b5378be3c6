/*
 * Adapts hidapi to the backend contract through a table of calls. enumerate starts the library,
 * lists every interface and records why it could not start. open wraps a device in a connection
 * that reads the report descriptor once, to learn the report lengths and whether reports are
 * numbered. read relies on that to hand back each report with its ID byte at index 0.
 */
#include "device/hidapi_backend.h"

#include <hidapi.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "device/report_descriptor.h"
#include "protocol/wire.h"

namespace kvrns::device {
namespace {

#if defined(HID_API_VERSION) && HID_API_VERSION >= HID_API_MAKE_VERSION(0, 14, 0)
int libraryReportDescriptor(hid_device* device, unsigned char* buffer, std::size_t size)
{
    return hid_get_report_descriptor(device, buffer, size);
}
constexpr auto kReportDescriptorCall = &libraryReportDescriptor;
#else
// Without the descriptor call the pointer is null, and connections keep 65-byte lengths and
// unnumbered reports.
constexpr int (*kReportDescriptorCall)(hid_device*, unsigned char*, std::size_t) = nullptr;
#endif

// hidapi's messages are wide; what it says is plain English.
std::string narrow(const wchar_t* text)
{
    std::string out;
    // Non-ASCII characters become '?'; a null message gives an empty string.
    for (; text && *text; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}

class HidapiConnection final : public HidConnection {
public:
    HidapiConnection(const HidApiCalls& calls, hid_device* device) : calls_(calls), device_(device)
    {
        learnDescriptor();
    }
    ~HidapiConnection() override { calls_.close(device_); }

    ReportLengths reportLengths() const override { return lengths_; }

    int write(std::span<const std::uint8_t> report) override
    {
        // hidapi takes the report-ID byte first, exactly as the report holds it.
        return calls_.write(device_, report.data(), report.size());
    }

    ReadStatus read(std::span<std::uint8_t> report, int timeoutMs) override
    {
        if (report.empty()) return ReadStatus::Failed;
        std::array<unsigned char, wire::kReportLength> buffer{};
        const std::size_t capacity = std::min(report.size(), buffer.size());
        // For unnumbered reports hidapi delivers the report without its ID
        // byte; put the 0x00 back so the answer starts at index 1.
        const std::size_t offset = numbered_ ? 0 : 1;
        // For unnumbered reports with a 65-byte buffer, hidapi fills at most 64 bytes from index
        // 1. Zero bytes means the wait ran out.
        const int got = calls_.readTimeout(device_, buffer.data() + offset, capacity - offset, timeoutMs);
        if (got == 0) return ReadStatus::Timeout;
        if (got < 0) return ReadStatus::Failed;
        if (!numbered_) buffer[0] = wire::kReportId;
        // The whole capacity is copied, so bytes past a short report are zeros, not leftovers in
        // the caller's buffer.
        std::copy_n(buffer.begin(), capacity, report.begin());
        return ReadStatus::Ok;
    }

private:
    void learnDescriptor()
    {
        // Any failure to get or parse the descriptor keeps the defaults.
        if (!calls_.getReportDescriptor) return;
        std::array<unsigned char, 4096> descriptor{};
        const int size = calls_.getReportDescriptor(device_, descriptor.data(), descriptor.size());
        if (size <= 0) return;
        const auto facts = parseReportDescriptor(std::span(descriptor.data(), static_cast<std::size_t>(size)));
        if (!facts) return;
        lengths_ = facts->lengths;
        // A device declaring no output report still gets full-length writes.
        if (lengths_.output == 0) lengths_.output = wire::kReportLength;
        numbered_ = facts->numberedReports;
    }

    HidApiCalls calls_;
    hid_device* device_;
    ReportLengths lengths_{};
    bool numbered_ = false;
};

}  // namespace

HidApiCalls systemHidApi()
{
    return HidApiCalls{&hid_init,         &hid_enumerate, &hid_free_enumeration, &hid_open_path, &hid_write,
                       &hid_read_timeout, &hid_close,     kReportDescriptorCall, &hid_error};
}

HidapiBackend::HidapiBackend(HidApiCalls calls) : calls_(calls) {}

std::vector<HidInterface> HidapiBackend::enumerate()
{
    // Initialisation is retried on every call until it succeeds once; startProblem_ describes only
    // the latest call.
    if (!initialised_) initialised_ = calls_.init() == 0;
    std::vector<HidInterface> found;
    startProblem_.clear();
    if (!initialised_) {
        const std::string why = calls_.error ? narrow(calls_.error(nullptr)) : std::string();
        startProblem_ = "the system's HID layer could not start" + (why.empty() ? std::string() : " (" + why + ")");
        return found;
    }
    // Vendor and product 0 ask hidapi for every interface; a null path becomes an empty string.
    hid_device_info* devices = calls_.enumerate(0, 0);
    for (const hid_device_info* d = devices; d; d = d->next)
        found.push_back({d->path ? d->path : "", d->vendor_id, d->product_id});
    calls_.freeEnumeration(devices);
    return found;
}

std::unique_ptr<HidConnection> HidapiBackend::open(const std::string& path, std::string* error)
{
    // errno is cleared so that a failure reports only what opening set; if it stays 0, a generic
    // reason is given.
    errno = 0;
    hid_device* device = calls_.openPath(path.c_str());
    if (!device) {
        if (error) *error = errno ? std::strerror(errno) : "cannot open the HID interface";
        return nullptr;
    }
    return std::make_unique<HidapiConnection>(calls_, device);
}

}  // namespace kvrns::device
