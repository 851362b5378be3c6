// The script-supply file parser: any text is read or refused with the line
// at fault, and a supply read from it answers any request without crashing.
#include <algorithm>
#include <cctype>

#include "device/script_supply.h"
#include "fuzz_support.h"

namespace kvrns::fuzz {
namespace {

// Drives an opened supply with fixed-length requests cut from the fuzz input and ignores every
// answer, so the only thing checked past the interface count is that writing and reading never
// crash.
void exercise(device::ScriptSupply& supply, std::string_view requests)
{
    const auto interfaces = supply.enumerate();
    check(interfaces.size() == 1, "a script supply enumerates one interface");
    // The supply is expected to enumerate exactly one interface, so the first path is the only one
    // to open.
    auto connection = supply.open(interfaces[0].path, nullptr);
    check(connection != nullptr, "a script supply does not open");
    // The last chunk may be shorter than wire::kRequestLength; the request is value-initialised,
    // so its unfilled tail stays zero.
    for (std::size_t at = 0; at < requests.size(); at += wire::kRequestLength) {
        Report request{};
        const auto chunk = requests.substr(at, wire::kRequestLength);
        std::copy(chunk.begin(), chunk.end(), request.begin());
        connection->write(request);
        Report answer{};
        // The answer is read with the protocol's read limit and then dropped.
        connection->read(answer, wire::kReadTimeoutMs);
    }
}

}  // namespace
}  // namespace kvrns::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kvrns;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<device::ScriptSupply> supply;
    try {
        // The callback taking a double is given an empty lambda, so nothing is done with the
        // values it receives.
        supply = device::ScriptSupply::fromText(text, "fuzz.script", [](double) {});
    } catch (const device::ScriptError& e) {
        const std::string message = e.what();
        // "fuzz.script:" is 12 characters, so message[12] is the first character after the colon,
        // where a line number has to start.
        fuzz::check(message.rfind("fuzz.script:", 0) == 0 && message.size() > 12 &&
                        std::isdigit(static_cast<unsigned char>(message[12])),
                    "a refusal without its line number: " + fuzz::printable(message));
        return 0;
    }
    // A text with no newline counts as one line; each newline adds one.
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    fuzz::check(supply->requestCount() <= lines, "more requests than lines");
    // The same text is reused as raw request bytes.
    fuzz::exercise(*supply, text);
    return 0;
}
