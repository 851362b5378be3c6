/*
 * Turns the owner protocol's requests and replies into single JSON lines and back. Requests are
 * decoded strictly, with a readable reason for each refusal. decodeReply reads an ok reply as a
 * change or a snapshot according to the kind of request that was sent, so the caller must pass the
 * kind it asked for. The member helpers give null or nothing for a missing member or one of the
 * wrong type, so every decoder treats both alike. Encoders and decoders share the name tables for
 * warning and tick kinds.
 */
#include "app/owner/owner_protocol.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/owner/json_value.h"
#include "protocol/commands.h"

namespace kvrns::owner {
namespace {

// Pairs each warning kind with its wire name; encodeWarnings and decodeWarnings both search this
// table.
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
// Wire names for tick kinds, searched by both encodeSnapshot and decodeSnapshot.
constexpr TickKindName kTickKindNames[] = {
    {TickKind::Cycle, "cycle"}, {TickKind::Rediscovery, "rediscovery"}, {TickKind::Failed, "failed"}};

// A member of an object; null when `json` is no object or has no such member.
const Json* member(const Json& json, std::string_view name)
{
    if (!json.is_object()) return nullptr;
    const auto found = json.find(name);
    return found == json.end() ? nullptr : &*found;
}

// Callers check the pointer for null, which covers both a missing member and one that get_ptr
// cannot read as a string.
const std::string* stringMember(const Json& json, std::string_view name)
{
    const Json* value = member(json, name);
    return value ? value->get_ptr<const std::string*>() : nullptr;
}

// A missing or non-boolean member gives the fallback, so a true written as 1 or "true" reads as
// false.
bool boolMember(const Json& json, std::string_view name, bool fallback = false)
{
    const Json* value = member(json, name);
    return value && value->is_boolean() ? value->get<bool>() : fallback;
}

// A whole number member within [low, high].
std::optional<long long> wholeMember(const Json& json, std::string_view name, double low, double high)
{
    const Json* value = member(json, name);
    if (!value || !value->is_number()) return std::nullopt;
    // Every number is read as a double so whole and fractional values are checked alike: 2.5 fails
    // the floor test, 3.0 passes it, and the range check then refuses, for example, rail 4 against
    // [1, 3].
    const double number = value->get<double>();
    if (number != std::floor(number) || number < low || number > high) return std::nullopt;
    return static_cast<long long>(number);
}

Json encodeWarnings(const std::vector<warnings::Warning>& list)
{
    Json out = Json::array();
    for (const auto& warning : list) {
        // A kind missing from kWarningNames is written as over-current; when several entries
        // match, the loop keeps the last.
        std::string_view name = "over-current";
        for (const auto& w : kWarningNames)
            if (w.kind == warning.kind) name = w.name;
        out.push_back({{"kind", name}, {"rail", warning.rail}});
    }
    return out;
}

bool decodeWarnings(const Json* json, std::vector<warnings::Warning>& out)
{
    if (!json || !json->is_array()) return false;
    for (const Json& item : *json) {
        const std::string* name = stringMember(item, "kind");
        // Rails are accepted from 0 to 4 here, wider than the 1 to 3 a tune request allows.
        const auto rail = wholeMember(item, "rail", 0, 4);
        // One bad item refuses the whole list; items pushed before it stay in out, but
        // decodeSnapshot then drops the whole snapshot.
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
    // Examples: "-12.5" and "3,30" pass; "1.2.3" fails at its second separator; "-" and "." fail
    // because they hold no digit; text over 32 characters fails before the scan.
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

bool decodeSettingProblems(const Json* json, std::vector<SettingProblem>& out)
{
    if (!json) return true;  // an older dashboard sends none
    if (!json->is_array()) return false;
    // A present member that is not an array, or any item without a field from 0 to 23 or without a
    // text, refuses the snapshot.
    for (const Json& item : *json) {
        const auto field = wholeMember(item, "field", 0, 23);
        const std::string* text = stringMember(item, "text");
        if (!field || !text) return false;
        out.push_back({static_cast<int>(*field), *text});
    }
    return true;
}

std::optional<Snapshot> decodeSnapshot(const Json& json)
{
    Snapshot s;
    // Every required member is read first, so the single test below refuses a snapshot that lacks
    // any of them.
    const auto cycle = wholeMember(json, "cycle", 0, 9007199254740992.0);
    const auto time = wholeMember(json, "time", 0, 9007199254740992.0);
    const auto answered = wholeMember(json, "answered", 0, kPollSteps);
    // answeredMask holds one bit per telemetry field, so n fields allow up to 2^n − 1; with four
    // fields the bound is 15.
    const auto answeredMask = wholeMember(json, "answeredMask", 0, (1 << kTelemetryFields.size()) - 1);
    const std::string* kind = stringMember(json, "kind");
    const Json* telemetry = member(json, "telemetry");
    if (!cycle || !time || !answered || !answeredMask || !kind || !telemetry || !telemetry->is_object())
        return std::nullopt;
    // The mask is taken as given and kept apart from present, which the loop below sets from the
    // non-null readings.
    s.report.answered = TelemetryPresence(static_cast<unsigned long long>(*answeredMask));
    s.cycle = static_cast<std::uint64_t>(*cycle);
    // sequence mirrors cycle, so the report carries the number that encodeSnapshot writes as
    // "cycle".
    s.report.sequence = s.cycle;
    s.report.finishedAtMs = static_cast<std::int64_t>(*time);
    s.report.readingsAnswered = static_cast<int>(*answered);
    // simulated and present are optional and read as false when missing.
    s.simulated = boolMember(json, "simulated");
    s.report.devicePresent = boolMember(json, "present");
    const auto k = std::find_if(std::begin(kTickKindNames), std::end(kTickKindNames),
                                [&](const TickKindName& n) { return n.name == *kind; });
    if (k == std::end(kTickKindNames)) return std::nullopt;
    s.report.kind = k->kind;
    for (std::size_t i = 0; i < kTelemetryFields.size(); ++i) {
        const auto& field = kTelemetryFields[i];
        const Json* value = member(*telemetry, field.name);
        // Every telemetry field must appear by name. A null value marks a reading that is not real
        // and leaves its present bit clear; a string must pass readingText before it is stored
        // through the field's member pointer.
        if (!value) return std::nullopt;
        if (value->is_null()) continue;
        const std::string* text = value->get_ptr<const std::string*>();
        if (!text || !readingText(*text)) return std::nullopt;
        s.report.telemetry.*(field.member) = *text;
        s.report.present.set(i);
    }
    // warnings is required, because decodeWarnings refuses a missing member, while settingProblems
    // may be absent.
    if (!decodeWarnings(member(json, "warnings"), s.report.warnings)) return std::nullopt;
    if (!decodeSettingProblems(member(json, "settingProblems"), s.report.settingProblems)) return std::nullopt;
    // The failure texts are taken whenever present, though encodeSnapshot writes them only for a
    // failed tick.
    if (const std::string* failure = stringMember(json, "failure")) s.report.error = *failure;
    if (const std::string* detail = stringMember(json, "failureDetail")) s.report.errorDetail = *detail;
    return s;
}

ChangeOutcome decodeChange(const Json& json)
{
    ChangeOutcome c;
    c.sent = boolMember(json, "sent");
    c.acknowledged = boolMember(json, "acknowledged");
    // decodeChange never fails: each missing member takes its default, and a value that is missing
    // or outside -1 to 255 becomes -1.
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
    // Only the members a kind uses are written: tune sends usbAdj as "rail" along with step, and
    // rail sends railMode 0 as single and any other value as multi.
    switch (request.kind) {
        case RequestKind::Snapshot: return dumpJson({{"request", "snapshot"}});
        case RequestKind::Subscribe: return dumpJson({{"request", "subscribe"}});
        case RequestKind::Tune:
            return dumpJson({{"request", "tune"}, {"rail", request.usbAdj}, {"step", request.step}});
        case RequestKind::Rail:
            return dumpJson({{"request", "rail"}, {"mode", request.railMode == 0 ? "single" : "multi"}});
    }
    // Reached only for a value outside the enum's named kinds; the empty string is returned as is.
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
    // A default Request already has kind Snapshot.
    if (*name == "snapshot") return request;
    if (*name == "subscribe") return Request{RequestKind::Subscribe};
    if (*name == "tune") {
        const auto rail = wholeMember(*json, "rail", 1, 3);
        const auto step = wholeMember(*json, "step", 1, 9);
        if (!rail || !step) return std::string("tune takes \"rail\" 1 to 3 and \"step\" 1 to 9");
        // railMode keeps its default of 1, so under operator== a decoded tune equals a
        // default-built one with the same rail and step.
        return Request{RequestKind::Tune, static_cast<int>(*rail), static_cast<int>(*step), 1};
    }
    if (*name == "rail") {
        const std::string* mode = stringMember(*json, "mode");
        if (!mode || (*mode != "single" && *mode != "multi")) return std::string("rail takes \"mode\" single or multi");
        // single maps to railMode 0 and multi to 1, the inverse of encodeRequest.
        return Request{RequestKind::Rail, 0, 0, *mode == "single" ? 0 : 1};
    }
    return "unknown request '" + *name + "'";
}

std::string encodeSnapshot(const Snapshot& s)
{
    // Falls back to cycle for a kind not in the table.
    std::string kind = "cycle";
    for (const auto& k : kTickKindNames)
        if (k.kind == s.report.kind) kind = k.name;
    Json telemetry = Json::object();
    for (std::size_t i = 0; i < kTelemetryFields.size(); ++i) {
        const std::string name(kTelemetryFields[i].name);
        // A reading whose present bit is clear is written as null, which decodeSnapshot skips;
        // every field name is written, as the decoder requires.
        telemetry[name] = s.report.present.test(i) ? Json(s.report.telemetry.*(kTelemetryFields[i].member)) : Json();
    }
    Json out = {{"ok", true},
                {"cycle", s.cycle},
                {"time", s.report.finishedAtMs},
                {"simulated", s.simulated},
                {"kind", kind},
                {"present", s.report.devicePresent},
                {"answered", s.report.readingsAnswered},
                {"answeredMask", s.report.answered.to_ullong()},
                {"telemetry", std::move(telemetry)},
                {"warnings", encodeWarnings(s.report.warnings)}};
    // settingProblems is left out when empty, which the decoder accepts.
    if (!s.report.settingProblems.empty()) {
        Json problems = Json::array();
        for (const auto& p : s.report.settingProblems) problems.push_back({{"field", p.field}, {"text", p.text}});
        out["settingProblems"] = std::move(problems);
    }
    // The failure texts go out only for a failed tick, even when error is set on another kind.
    if (s.report.kind == TickKind::Failed) {
        out["failure"] = s.report.error;
        out["failureDetail"] = s.report.errorDetail;
    }
    return dumpJson(out);
}

std::string encodeChange(const ChangeOutcome& c)
{
    // settings and storeError are always written, empty when unused.
    return dumpJson({{"ok", true},
                     {"sent", c.sent},
                     {"acknowledged", c.acknowledged},
                     {"value", c.valueInForce},
                     {"stored", c.stored},
                     {"keptBack", c.keptBack},
                     {"settings", c.settingsPath},
                     {"storeError", c.storeError}});
}

std::string encodeError(std::string_view message)
{
    return dumpJson({{"ok", false}, {"error", message}});
}

std::optional<Reply> decodeReply(std::string_view line, RequestKind kind, std::string* problem)
{
    // fail writes the reason only when problem is given, and always returns nothing.
    auto fail = [&](std::string why) -> std::optional<Reply> {
        if (problem) *problem = std::move(why);
        return std::nullopt;
    };
    std::string parseProblem;
    const auto json = parseJson(line, &parseProblem);
    if (!json) return fail("the reply is not JSON: " + parseProblem);
    const Json* ok = member(*json, "ok");
    if (!ok || !ok->is_boolean()) return fail("the reply carries no \"ok\"");
    Reply reply;
    // A refusal is still a reply: error is filled, with a stock text when the dashboard sent none
    // or an empty one, and neither snapshot nor change is set.
    if (!ok->get<bool>()) {
        const std::string* error = stringMember(*json, "error");
        reply.error = error && !error->empty() ? *error : "the dashboard refused the request";
        return reply;
    }
    // The kind of request, not the reply's content, decides how an ok reply is read; snapshot and
    // subscribe replies both carry a snapshot.
    if (kind == RequestKind::Tune || kind == RequestKind::Rail) {
        reply.change = decodeChange(*json);
        return reply;
    }
    reply.snapshot = decodeSnapshot(*json);
    if (!reply.snapshot) return fail("the snapshot is incomplete");
    return reply;
}

}  // namespace kvrns::owner
