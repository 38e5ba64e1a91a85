// Handler of generateAssets: images and icons one after another, in the order asked for.
#include <nlohmann/json.hpp>

#include "chat/deck_store/deck_assets.hpp"
#include "chat/tool_args/tool_args.hpp"
#include "chat/tools/tool_handlers.hpp"

namespace qv::chat {

namespace {

// An exception from one generation leaves the function at once, so the URLs gathered before it are
// not returned.
Json generate_assets(ToolCallScope& scope, const Json& arguments) {
  const auto input = parse_tool_args<GenerateAssetsInput>(arguments);
  Json assets = Json::array();
  for (size_t i = 0; i < input.assets.size(); ++i) {
    const auto& item = input.assets[i];
    // Any kind other than icon goes to image generation.
    const std::string url =
        item.kind.value == "icon" ? generate_icon(scope.store, item.prompt) : generate_image(scope.store, item.prompt);
    assets.push_back(Json{{"index", i}, {"kind", item.kind.value}, {"prompt", item.prompt}, {"url", url}});
  }
  // Taken before assets is moved into the result, where the count is used twice.
  const size_t count = assets.size();
  return Json{{"count", count}, {"assets", std::move(assets)}, {"message", "Generated " + std::to_string(count) + " asset(s)."}};
}

}  // namespace

// Assigning by key replaces a handler already registered under this name.
void add_asset_tool_handlers(std::map<std::string, ToolHandler, std::less<>>& table) {
  table["generateAssets"] = generate_assets;
}

}  // namespace qv::chat
