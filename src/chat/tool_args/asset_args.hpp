#pragma once
// Arguments of generateAssets: up to twelve images or icons in one call.
#include <string>
#include <vector>

#include "chat/tool_args/text_choice.hpp"
#include "records/record.hpp"

namespace qv::chat {

inline constexpr size_t MAX_GENERATED_ASSETS_PER_CALL = 12;

struct GenerateAssetItemInput {
  TextChoice<"image", "icon"> kind;
  std::string prompt;
  static void describe(records::Describe<GenerateAssetItemInput>& d);
};

struct GenerateAssetsInput {
  std::vector<GenerateAssetItemInput> assets;
  static void describe(records::Describe<GenerateAssetsInput>& d);
};

}  // namespace qv::chat
