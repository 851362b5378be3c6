/*
 * Parses JSON from other processes with a nesting cap, enforced by throwing out of the parser's
 * callback, and writes values compactly on one line, replacing invalid UTF-8 instead of throwing
 * on it.
 */
#include "app/owner/json_value.h"

namespace kvrns::owner {
namespace {

constexpr int kMostNesting = 16;

struct TooDeep {};

}  // namespace

std::optional<Json> parseJson(std::string_view text, std::string* error)
{
    const Json::parser_callback_t limitDepth = [](int depth, Json::parse_event_t, Json&) {
        // Throwing TooDeep stops the parse at once; it is caught below apart from nlohmann's own
        // errors so the message can name the limit.
        if (depth >= kMostNesting) throw TooDeep{};  // depth counts from 0 at the outermost value
        return true;
    };
    try {
        return Json::parse(text.begin(), text.end(), limitDepth);
    } catch (const TooDeep&) {
        if (error) *error = "nested deeper than " + std::to_string(kMostNesting) + " levels";
    } catch (const Json::exception& e) {
        if (error) *error = e.what();
    }
    return std::nullopt;
}

std::string dumpJson(const Json& value)
{
    // Indent -1 keeps the value on one line; the replace handler stops dump from throwing on bytes
    // that are not UTF-8.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string quoteJson(std::string_view text)
{
    return dumpJson(Json(std::string(text)));
}

}  // namespace kvrns::owner
