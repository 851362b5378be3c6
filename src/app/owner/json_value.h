// The JSON the dashboard and kvrns-cli speak to each other, read and written
// with nlohmann-json: a reader with a nesting limit for lines that come from
// other processes, and writers that never produce a broken line.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kvrns::owner {

using Json = nlohmann::json;

// Reads one whole JSON text. Nesting deeper than 16 levels is refused, so a
// hostile line cannot make the reader or the value tree deep.
std::optional<Json> parseJson(std::string_view text, std::string* error = nullptr);

// The value on one line. Text that is not UTF-8 has its stray bytes
// replaced (U+FFFD), so the line always parses.
std::string dumpJson(const Json& value);

// A JSON string literal, quotes included, as dumpJson writes it.
std::string quoteJson(std::string_view text);

}  // namespace kvrns::owner
