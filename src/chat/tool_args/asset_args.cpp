/*
 * Declares the field names, length limits and help texts of the generateAssets arguments: prompts
 * of 1 to 4000 characters, and a list of at least one item whose upper limit is the shared
 * constant, each item following its own description.
 */
#include "chat/tool_args/asset_args.hpp"

#include <nlohmann/json.hpp>

#include "chat/tool_args/strict_schema_model.hpp"

namespace qv::chat {

void GenerateAssetItemInput::describe(records::Describe<GenerateAssetItemInput>& d) {
  d.name("GenerateAssetItemInput");
  strict_schema_model(d);
  d.field("kind", &GenerateAssetItemInput::kind).description("image for a picture, icon for an icon.");
  d.field("prompt", &GenerateAssetItemInput::prompt)
      .min_length(1)
      .max_length(4000)
      .description("Image prompt or icon search query.");
}

void GenerateAssetsInput::describe(records::Describe<GenerateAssetsInput>& d) {
  d.name("GenerateAssetsInput");
  strict_schema_model(d);
  d.field("assets", &GenerateAssetsInput::assets).min_length(1).max_length(MAX_GENERATED_ASSETS_PER_CALL);
}

}  // namespace qv::chat
