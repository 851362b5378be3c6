#pragma once

#include <string>
#include <string_view>

namespace kvrns::cli {

// A JSON string literal, quotes included, written by nlohmann-json: control
// characters are escaped and bytes that are not UTF-8 replaced, so the output
// always parses.
std::string jsonString(std::string_view text);

}  // namespace kvrns::cli
