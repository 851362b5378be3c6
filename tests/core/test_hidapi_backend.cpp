// The hidapi backend against a stand-in for the library: the report-ID
// convention and report lengths no simulated supply can show.
#include <gtest/gtest.h>
#include <hidapi.h>

#include <cstring>
#include <vector>

#include "device/device_link.h"
#include "device/hidapi_backend.h"
#include "device/report_descriptor.h"

namespace kvrns {
namespace {

// The stand-in library's state; the calls are plain functions, so it lives here.
struct FakeLibrary {
    // Replaced on each hid_write, so it holds only the last frame sent.
    std::vector<std::uint8_t> lastWrite;
    std::vector<std::uint8_t> nextRead;  // as hidapi delivers it
    int readResult = 0;                  // overrides when nextRead is empty
    // The length the backend asked hid_read for; it shows whether the ID byte was left out of the
    // request.
    std::size_t lastReadLength = 0;
    // fakeDescriptor copies from here; when it is empty, the call returns -1.
    std::vector<std::uint8_t> descriptor;
    // Lets a test tell a device that was closed from one that was only marked absent.
    int closes = 0;
    // Rebuilt on each enumerate. The path fields point into the paths arrays, so the strings
    // outlive the call.
    hid_device_info infos[2]{};
    char paths[2][16] = {"/dev/hidraw0", "/dev/hidraw1"};
} lib;

// Handed out by fakeOpen and ignored by every fake, so it is never dereferenced here.
hid_device* const kHandle = reinterpret_cast<hid_device*>(0x1);

int fakeInit()
{
    return 0;
}
// The requested IDs are ignored, and both entries come back whatever was asked. The first links to
// the second, whose next stays null from the zeroing.
hid_device_info* fakeEnumerate(unsigned short, unsigned short)
{
    lib.infos[0] = {};
    lib.infos[1] = {};
    lib.infos[0].path = lib.paths[0];
    lib.infos[0].vendor_id = 0x046D;
    lib.infos[0].product_id = 0xC52B;
    lib.infos[0].next = &lib.infos[1];
    lib.infos[1].path = lib.paths[1];
    lib.infos[1].vendor_id = 0x04D8;
    lib.infos[1].product_id = 0xF590;
    return &lib.infos[0];
}
// Nothing to free: the list lives in lib.
void fakeFree(hid_device_info*) {}
hid_device* fakeOpen(const char*)
{
    return kHandle;
}
int fakeWrite(hid_device*, const unsigned char* data, std::size_t length)
{
    lib.lastWrite.assign(data, data + length);
    return static_cast<int>(length);
}
// Copies at most the requested length and returns that count, so a longer nextRead is cut. The
// timeout argument is ignored.
int fakeRead(hid_device*, unsigned char* data, std::size_t length, int)
{
    lib.lastReadLength = length;
    if (lib.nextRead.empty()) return lib.readResult;
    const std::size_t n = std::min(length, lib.nextRead.size());
    std::memcpy(data, lib.nextRead.data(), n);
    return static_cast<int>(n);
}
void fakeClose(hid_device*)
{
    ++lib.closes;
}
int fakeDescriptor(hid_device*, unsigned char* buffer, std::size_t size)
{
    const std::size_t n = std::min(size, lib.descriptor.size());
    std::memcpy(buffer, lib.descriptor.data(), n);
    return lib.descriptor.empty() ? -1 : static_cast<int>(n);
}

// With false, the descriptor call is null, so the backend has no descriptor to take lengths from.
// The tests still see 65-byte writes in that case.
device::HidApiCalls fakeCalls(bool withDescriptor)
{
    return {fakeInit,  fakeEnumerate, fakeFree,  fakeOpen,
            fakeWrite, fakeRead,      fakeClose, withDescriptor ? fakeDescriptor : nullptr};
}

class HidapiBackendTest : public testing::Test {
protected:
    // lib is global, and assigning FakeLibrary{} clears the reads, writes and close count of the
    // previous test and restores the paths.
    void SetUp() override { lib = FakeLibrary{}; }
};

TEST_F(HidapiBackendTest, EnumeratesEveryInterfaceInOrder)
{
    device::HidapiBackend backend(fakeCalls(false));
    const auto found = backend.enumerate();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1].path, "/dev/hidraw1");
    EXPECT_EQ(found[1].productId, 0xF590);
}

// A HID layer that cannot start (stock hidapi under wine 8) found nothing
// because it could not look: that is said, and never taken for no supply.
TEST_F(HidapiBackendTest, AHidLayerThatCannotStartIsSaidAsSuch)
{
    device::HidApiCalls calls = fakeCalls(false);
    // Init fails, and error supplies the text that hidStartProblem must show in parentheses.
    calls.init = [] { return -1; };
    calls.error = [](hid_device*) -> const wchar_t* { return L"resolve DLL functions: Procedure not found"; };
    device::HidapiBackend failing(calls);
    device::DeviceLink link(failing);
    EXPECT_FALSE(link.FindTheHid());
    EXPECT_EQ(link.hidStartProblem(),
              "the system's HID layer could not start (resolve DLL functions: Procedure not found)");

    // With an init that succeeds, the problem text stays empty.
    device::HidapiBackend working(fakeCalls(false));
    device::DeviceLink found(working);
    found.FindTheHid();
    EXPECT_EQ(found.hidStartProblem(), "");
}

TEST_F(HidapiBackendTest, UnnumberedReportsGetTheirIdByteBackAtIndexZero)
{
    device::HidapiBackend backend(fakeCalls(false));
    device::DeviceLink link(backend);
    ASSERT_TRUE(link.FindTheHid());
    link.devicePresent = true;
    link.writeFrame("00 83 02 40 28 00 00");
    // hid_write takes the report-ID byte first, as the report holds it.
    ASSERT_EQ(lib.lastWrite.size(), 65u);
    EXPECT_EQ(lib.lastWrite[0], 0x00);
    EXPECT_EQ(lib.lastWrite[1], 0x83);
    // hid_read delivers the report without its ID byte.
    lib.nextRead = {0x83, 0x00, 0x40, 0x28, 0x0D, 0xCE};
    link.readInputReport();
    EXPECT_TRUE(link.devicePresent);
    // 64 is the 65-byte report without its ID byte.
    EXPECT_EQ(lib.lastReadLength, 64u);
    EXPECT_EQ(link.inputReport[0], 0x00);
    EXPECT_EQ(link.inputReport[1], 0x83);
    EXPECT_EQ(link.inputReport[4], 0x28);
    EXPECT_EQ(link.inputReport[6], 0xCE);
}

TEST_F(HidapiBackendTest, ZeroBytesIsATimeOutAndMinusOneAFailure)
{
    device::HidapiBackend backend(fakeCalls(false));
    device::DeviceLink link(backend);
    link.devicePresent = link.FindTheHid();
    // After -1, presence drops with no close counted. After 0, with presence set back by hand,
    // presence drops again and one close is counted.
    lib.readResult = -1;
    link.readInputReport();
    EXPECT_FALSE(link.devicePresent);
    EXPECT_EQ(lib.closes, 0);
    link.devicePresent = true;
    lib.readResult = 0;
    link.readInputReport();
    EXPECT_FALSE(link.devicePresent);
    EXPECT_EQ(lib.closes, 1);
}

// Input and output reports of 64 data bytes, no report ID.
const std::vector<std::uint8_t> kVendorDescriptor = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00,
                                                     0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40, 0x09, 0x01,
                                                     0x81, 0x02, 0x95, 0x40, 0x09, 0x01, 0x91, 0x02, 0xC0};

TEST_F(HidapiBackendTest, LengthsComeFromTheDescriptorAndAreClipped)
{
    lib.descriptor = kVendorDescriptor;
    // Index 15 is the data of the input item's Report Count (0x95). Changing it from 0x40 to 0x80
    // asks for 128 bytes, yet the input length stays 65, and the read requests 64.
    lib.descriptor[15] = 0x80;  // 128-byte input reports
    device::HidapiBackend backend(fakeCalls(true));
    device::DeviceLink link(backend);
    ASSERT_TRUE(link.FindTheHid());
    EXPECT_EQ(link.InputReportByteLength, 65);
    EXPECT_EQ(link.OutputReportByteLength, 65);
    link.devicePresent = true;
    lib.nextRead = {0x90};
    link.readInputReport();
    EXPECT_EQ(lib.lastReadLength, 64u);  // never past index 64
}

TEST(ReportDescriptor, LengthsIncludeTheIdByte)
{
    // Report Size 8 × Report Count 0x40 gives 64 data bytes, plus the ID byte kept at index 0, for
    // 65. With no Report ID item (0x85), the reports are not numbered.
    const auto facts = device::parseReportDescriptor(kVendorDescriptor);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->lengths.input, 65);
    EXPECT_EQ(facts->lengths.output, 65);
    EXPECT_FALSE(facts->numberedReports);
}

TEST(ReportDescriptor, NumberedReportsTakeTheLargest)
{
    // Report 1 has 8 bytes and report 2 has 0x20 = 32. The Report Size of 8 is set once and
    // carries over, so the largest report is 32 + 1 = 33.
    const std::vector<std::uint8_t> d = {0x85, 0x01, 0x75, 0x08, 0x95, 0x08, 0x81,
                                         0x02, 0x85, 0x02, 0x95, 0x20, 0x81, 0x02};
    const auto facts = device::parseReportDescriptor(d);
    ASSERT_TRUE(facts);
    EXPECT_TRUE(facts->numberedReports);
    EXPECT_EQ(facts->lengths.input, 33);
}

TEST(ReportDescriptor, TruncatedOrEmptyIsRefused)
{
    // 0x75 announces one data byte that is missing, and the empty descriptor has no items at all.
    EXPECT_FALSE(device::parseReportDescriptor(std::vector<std::uint8_t>{0x75}));
    EXPECT_FALSE(device::parseReportDescriptor(std::vector<std::uint8_t>{}));
    EXPECT_FALSE(device::parseReportDescriptor(std::vector<std::uint8_t>{0xB4}));  // pop without push
}

}  // namespace
}  // namespace kvrns
