// HID report descriptors as a device (or a hostile one) hands them over:
// the parser never reads outside the descriptor, and what it learns fits
// the buffers the link clips to.
#include <vector>

#include "device/report_descriptor.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kvrns;
    // A copy of exactly the input's size, so reading past it is seen.
    const std::vector<std::uint8_t> descriptor(data, data + size);
    const auto facts = device::parseReportDescriptor(descriptor);
    if (!facts) return 0;
    fuzz::check(facts->lengths.input >= 1, "an input report of no bytes");
    const auto again = device::parseReportDescriptor(descriptor);
    fuzz::check(again && again->lengths.input == facts->lengths.input &&
                    again->lengths.output == facts->lengths.output && again->numberedReports == facts->numberedReports,
                "the same descriptor read twice gives two answers");
    return 0;
}
