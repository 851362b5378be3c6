// kvrns-cli's command line: any arguments are read into options or refused
// with a message; nothing else comes of them (no command runs here).
#include <string>
#include <vector>

#include "app/cli/cli_internal.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kvrns;
    // Arguments separated by NUL bytes, as the kernel hands them over.
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back() += static_cast<char>(data[i]);
    }
    try {
        const cli::Options options = cli::parseCommandLine(args);
        fuzz::check(options.cycles >= 1, "a cycle count below 1 was taken");
    } catch (const cli::UsageError& e) {
        fuzz::check(std::string(e.what()).size() > 0, "a refusal without a message");
    }
    return 0;
}
