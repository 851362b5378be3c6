/*
 * Exposes the owner module's JSON string quoting under the cli namespace.
 */
#include "app/cli/json.h"

#include "app/owner/json_value.h"

namespace kvrns::cli {

std::string jsonString(std::string_view text)
{
    return owner::quoteJson(text);
}

}  // namespace kvrns::cli
