// The line between the dashboard and kvrns-cli, from the side that reads
// what another process wrote: any line is a request or a refusal with a
// reason; a request decoded writes and reads back as itself; a reply
// decoded carries only readings that are numbers, and writes and reads back
// as the same cycle.
#include <string>

#include "app/owner/owner_protocol.h"
#include "fuzz_support.h"

namespace kvrns::fuzz {
namespace {

bool isReading(const std::string& text)
{
    if (text.empty()) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || c == '.' || c == ',' || c == '-')) return false;
    return true;
}

void checkRequest(std::string_view line)
{
    const auto decoded = owner::decodeRequest(line);
    if (const auto* why = std::get_if<std::string>(&decoded)) {
        check(!why->empty(), "a request refused without a reason: " + printable(line));
        return;
    }
    const owner::Request& request = std::get<owner::Request>(decoded);
    const auto again = owner::decodeRequest(owner::encodeRequest(request));
    check(std::holds_alternative<owner::Request>(again) && std::get<owner::Request>(again) == request,
          "a request does not survive being written again: " + printable(line));
}

void checkReply(std::string_view line, owner::RequestKind kind)
{
    std::string problem;
    const auto reply = owner::decodeReply(line, kind, &problem);
    if (!reply) {
        check(!problem.empty(), "a reply refused without a reason: " + printable(line));
        return;
    }
    if (!reply->snapshot) return;
    const TickReport& report = reply->snapshot->report;
    for (std::size_t i = 0; i < kTelemetryFields.size(); ++i)
        if (report.present.test(i))
            check(isReading(report.telemetry.*(kTelemetryFields[i].member)),
                  "a reading that is no number got through: " + printable(line));
    const auto again = owner::decodeReply(owner::encodeSnapshot(*reply->snapshot), kind, &problem);
    check(again && again->snapshot && again->snapshot->cycle == reply->snapshot->cycle &&
              again->snapshot->report.present == report.present &&
              again->snapshot->report.telemetry == report.telemetry,
          "a cycle does not survive being written again: " + printable(line));
}

}  // namespace
}  // namespace kvrns::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kvrns;
    fuzz::Input input(data, size);
    const std::uint8_t which = input.byte();
    const std::string_view line = input.rest();
    if (line.size() > owner::kMaxLineBytes) return 0;  // the reader refuses longer lines before decoding
    fuzz::checkRequest(line);
    fuzz::checkReply(line, (which & 1) ? owner::RequestKind::Subscribe : owner::RequestKind::Tune);
    return 0;
}
