#pragma once
// What the chat tools remember within one turn: the user's raw message (UI-context prefix
// included) and the assets generateAssets made, oldest first. The argument repair reads both;
// the turn service resets them at the start of every turn.
#include <string>
#include <vector>

namespace qv::chat {

struct GeneratedAsset {
  std::string kind;  // "image" or "icon"
  std::string prompt;
  std::string url;
};

struct ToolTurnState {
  std::string user_message;
  std::vector<GeneratedAsset> generated_assets;
};

}  // namespace qv::chat
