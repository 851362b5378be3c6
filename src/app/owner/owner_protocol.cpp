#include "app/owner/owner_protocol.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/owner/json_value.h"
#include "protocol/commands.h"

namespace kvrns::owner {
namespace {

struct WarningName {
    warnings::WarningKind kind;
    std::string_view name;
};
constexpr WarningName kWarningNames[] = {
    {warnings::WarningKind::OverCurrent, "over-current"},
    {warnings::WarningKind::OverVoltage, "over-voltage"},
    {warnings::WarningKind::OverTemperature, "over-temperature"},
};

struct TickKindName {
    TickKind kind;
    std::string_view name;
};
constexpr TickKindName kTickKindNames[] = {
    {TickKind::Cycle, "cycle"}, {TickKind::Rediscovery, "rediscovery"}, {TickKind::Failed, "failed"}};

std::string boolText(bool value)
{
    return value ? "true" : "false";
}

const std::string* stringMember(const JsonValue& json, std::string_view name)
{
    const JsonValue* value = json.member(name);
    return value ? value->asString() : nullptr;
}

bool boolMember(const JsonValue& json, std::string_view name, bool fallback = false)
{
    const JsonValue* value = json.member(name);
    const bool* b = value ? value->asBool() : nullptr;
    return b ? *b : fallback;
}

// A whole number member within [low, high].
std::optional<long long> wholeMember(const JsonValue& json, std::string_view name, double low, double high)
{
    const JsonValue* value = json.member(name);
    const double* number = value ? value->asNumber() : nullptr;
    if (!number || *number != std::floor(*number) || *number < low || *number > high) return std::nullopt;
    return static_cast<long long>(*number);
}

std::string encodeWarnings(const std::vector<warnings::Warning>& list)
{
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::string_view name = "over-current";
        for (const auto& w : kWarningNames)
            if (w.kind == list[i].kind) name = w.name;
        out += (i ? "," : "") + std::string("{\"kind\":") + quoteJson(name) +
               ",\"rail\":" + std::to_string(list[i].rail) + "}";
    }
    return out + "]";
}

bool decodeWarnings(const JsonValue* json, std::vector<warnings::Warning>& out)
{
    const JsonValue::Array* items = json ? json->asArray() : nullptr;
    if (!items) return false;
    for (const JsonValue& item : *items) {
        const std::string* name = stringMember(item, "kind");
        const auto rail = wholeMember(item, "rail", 0, 4);
        if (!name || !rail) return false;
        const auto found = std::find_if(std::begin(kWarningNames), std::end(kWarningNames),
                                        [&](const WarningName& w) { return w.name == *name; });
        if (found == std::end(kWarningNames)) return false;
        out.push_back({found->kind, static_cast<int>(*rail)});
    }
    return true;
}

// A reading as the dashboard's readout writes it: digits with at most one
// decimal point or comma and an optional sign. Anything else did not come
// from a supply and must not reach a terminal or a log.
bool readingText(const std::string& text)
{
    if (text.empty() || text.size() > 32) return false;
    std::size_t i = text[0] == '-' ? 1 : 0;
    bool digit = false, separator = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if ((c == '.' || c == ',') && !separator) {
            separator = true;
        } else {
            return false;
        }
    }
    return digit;
}

bool decodeSettingProblems(const JsonValue* json, std::vector<SettingProblem>& out)
{
    if (!json) return true;  // an older dashboard sends none
    const JsonValue::Array* items = json->asArray();
    if (!items) return false;
    for (const JsonValue& item : *items) {
        const auto field = wholeMember(item, "field", 0, 23);
        const std::string* text = stringMember(item, "text");
        if (!field || !text) return false;
        out.push_back({static_cast<int>(*field), *text});
    }
    return true;
}

std::optional<Snapshot> decodeSnapshot(const JsonValue& json)
{
    Snapshot s;
    const auto cycle = wholeMember(json, "cycle", 0, 9007199254740992.0);
    const auto time = wholeMember(json, "time", 0, 9007199254740992.0);
    const auto answered = wholeMember(json, "answered", 0, kPollSteps);
    const auto answeredMask = wholeMember(json, "answeredMask", 0, (1 << kTelemetryFields.size()) - 1);
    const std::string* kind = stringMember(json, "kind");
    const JsonValue* telemetry = json.member("telemetry");
    if (!cycle || !time || !answered || !answeredMask || !kind || !telemetry || !telemetry->asObject())
        return std::nullopt;
    s.report.answered = TelemetryPresence(static_cast<unsigned long long>(*answeredMask));
    s.cycle = static_cast<std::uint64_t>(*cycle);
    s.report.sequence = s.cycle;
    s.report.finishedAtMs = static_cast<std::int64_t>(*time);
    s.report.readingsAnswered = static_cast<int>(*answered);
    s.simulated = boolMember(json, "simulated");
    s.report.devicePresent = boolMember(json, "present");
    const auto k = std::find_if(std::begin(kTickKindNames), std::end(kTickKindNames),
                                [&](const TickKindName& n) { return n.name == *kind; });
    if (k == std::end(kTickKindNames)) return std::nullopt;
    s.report.kind = k->kind;
    for (std::size_t i = 0; i < kTelemetryFields.size(); ++i) {
        const auto& field = kTelemetryFields[i];
        const JsonValue* value = telemetry->member(field.name);
        if (!value) return std::nullopt;
        if (value->isNull()) continue;
        const std::string* text = value->asString();
        if (!text || !readingText(*text)) return std::nullopt;
        s.report.telemetry.*(field.member) = *text;
        s.report.present.set(i);
    }
    if (!decodeWarnings(json.member("warnings"), s.report.warnings)) return std::nullopt;
    if (!decodeSettingProblems(json.member("settingProblems"), s.report.settingProblems)) return std::nullopt;
    if (const std::string* failure = stringMember(json, "failure")) s.report.error = *failure;
    if (const std::string* detail = stringMember(json, "failureDetail")) s.report.errorDetail = *detail;
    return s;
}

ChangeOutcome decodeChange(const JsonValue& json)
{
    ChangeOutcome c;
    c.sent = boolMember(json, "sent");
    c.acknowledged = boolMember(json, "acknowledged");
    c.valueInForce = static_cast<int>(wholeMember(json, "value", -1, 255).value_or(-1));
    c.stored = boolMember(json, "stored");
    c.keptBack = boolMember(json, "keptBack");
    if (const std::string* path = stringMember(json, "settings")) c.settingsPath = *path;
    if (const std::string* error = stringMember(json, "storeError")) c.storeError = *error;
    return c;
}

}  // namespace

std::string encodeRequest(const Request& request)
{
    switch (request.kind) {
        case RequestKind::Snapshot: return "{\"request\":\"snapshot\"}";
        case RequestKind::Subscribe: return "{\"request\":\"subscribe\"}";
        case RequestKind::Tune:
            return "{\"request\":\"tune\",\"rail\":" + std::to_string(request.usbAdj) +
                   ",\"step\":" + std::to_string(request.step) + "}";
        case RequestKind::Rail:
            return std::string("{\"request\":\"rail\",\"mode\":\"") + (request.railMode == 0 ? "single" : "multi") +
                   "\"}";
    }
    return {};
}

std::variant<Request, std::string> decodeRequest(std::string_view line)
{
    std::string problem;
    const auto json = parseJson(line, &problem);
    if (!json) return "the request is not JSON: " + problem;
    const std::string* name = stringMember(*json, "request");
    if (!name) return std::string("the request names no \"request\"");
    Request request;
    if (*name == "snapshot") return request;
    if (*name == "subscribe") return Request{RequestKind::Subscribe};
    if (*name == "tune") {
        const auto rail = wholeMember(*json, "rail", 1, 3);
        const auto step = wholeMember(*json, "step", 1, 9);
        if (!rail || !step) return std::string("tune takes \"rail\" 1 to 3 and \"step\" 1 to 9");
        return Request{RequestKind::Tune, static_cast<int>(*rail), static_cast<int>(*step), 1};
    }
    if (*name == "rail") {
        const std::string* mode = stringMember(*json, "mode");
        if (!mode || (*mode != "single" && *mode != "multi")) return std::string("rail takes \"mode\" single or multi");
        return Request{RequestKind::Rail, 0, 0, *mode == "single" ? 0 : 1};
    }
    return "unknown request '" + *name + "'";
}

std::string encodeSnapshot(const Snapshot& s)
{
    std::string kind = "cycle";
    for (const auto& k : kTickKindNames)
        if (k.kind == s.report.kind) kind = k.name;
    std::string out = "{\"ok\":true,\"cycle\":" + std::to_string(s.cycle) +
                      ",\"time\":" + std::to_string(s.report.finishedAtMs) + ",\"simulated\":" + boolText(s.simulated) +
                      ",\"kind\":\"" + kind + "\",\"present\":" + boolText(s.report.devicePresent) +
                      ",\"answered\":" + std::to_string(s.report.readingsAnswered) +
                      ",\"answeredMask\":" + std::to_string(s.report.answered.to_ullong()) + ",\"telemetry\":{";
    for (std::size_t i = 0; i < kTelemetryFields.size(); ++i)
        out += (i ? "," : "") + quoteJson(kTelemetryFields[i].name) + ":" +
               (s.report.present.test(i) ? quoteJson(s.report.telemetry.*(kTelemetryFields[i].member)) : "null");
    out += "},\"warnings\":" + encodeWarnings(s.report.warnings);
    if (!s.report.settingProblems.empty()) {
        out += ",\"settingProblems\":[";
        for (std::size_t i = 0; i < s.report.settingProblems.size(); ++i)
            out += (i ? "," : "") + std::string("{\"field\":") + std::to_string(s.report.settingProblems[i].field) +
                   ",\"text\":" + quoteJson(s.report.settingProblems[i].text) + "}";
        out += "]";
    }
    if (s.report.kind == TickKind::Failed)
        out += ",\"failure\":" + quoteJson(s.report.error) + ",\"failureDetail\":" + quoteJson(s.report.errorDetail);
    return out + "}";
}

std::string encodeChange(const ChangeOutcome& c)
{
    return "{\"ok\":true,\"sent\":" + boolText(c.sent) + ",\"acknowledged\":" + boolText(c.acknowledged) +
           ",\"value\":" + std::to_string(c.valueInForce) + ",\"stored\":" + boolText(c.stored) +
           ",\"keptBack\":" + boolText(c.keptBack) + ",\"settings\":" + quoteJson(c.settingsPath) +
           ",\"storeError\":" + quoteJson(c.storeError) + "}";
}

std::string encodeError(std::string_view message)
{
    return "{\"ok\":false,\"error\":" + quoteJson(message) + "}";
}

std::optional<Reply> decodeReply(std::string_view line, RequestKind kind, std::string* problem)
{
    auto fail = [&](std::string why) -> std::optional<Reply> {
        if (problem) *problem = std::move(why);
        return std::nullopt;
    };
    std::string parseProblem;
    const auto json = parseJson(line, &parseProblem);
    if (!json) return fail("the reply is not JSON: " + parseProblem);
    const JsonValue* ok = json->member("ok");
    if (!ok || !ok->asBool()) return fail("the reply carries no \"ok\"");
    Reply reply;
    if (!*ok->asBool()) {
        const std::string* error = stringMember(*json, "error");
        reply.error = error && !error->empty() ? *error : "the dashboard refused the request";
        return reply;
    }
    if (kind == RequestKind::Tune || kind == RequestKind::Rail) {
        reply.change = decodeChange(*json);
        return reply;
    }
    reply.snapshot = decodeSnapshot(*json);
    if (!reply.snapshot) return fail("the snapshot is incomplete");
    return reply;
}

}  // namespace kvrns::owner
