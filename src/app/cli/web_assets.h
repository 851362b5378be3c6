// The web view's files (src/app/cli/web/), built into the program.
#pragma once

#include <string_view>
#include <vector>

namespace kvrns::cli {

struct WebAsset {
    std::string_view path;  // "/index.html"
    std::string_view type;  // its Content-Type
    std::string_view body;
};

const std::vector<WebAsset>& webAssets();

}  // namespace kvrns::cli
