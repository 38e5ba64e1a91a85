#pragma once
// Building the message list of protocols whose roles must alternate (Anthropic Messages,
// Bedrock Converse): consecutive turns of one role become one message, so tool results share
// the user turn that follows the calls.
#include <string>

#include <nlohmann/json.hpp>

#include "json/json_fwd.hpp"
#include "llm/messages.hpp"
#include "json/parse.hpp"

namespace qv::llm {

class MergedTurns {
 public:
  explicit MergedTurns(Json& messages) : messages_(messages) {}
  // Appends {"role": role, "content": blocks}, or the blocks to the last message when it has
  // the same role; nothing for no blocks (the protocols refuse empty content).
  void add(const char* role, Json blocks) {
    if (blocks.empty()) return;
    if (!messages_.empty() && messages_.back()["role"] == role) {
      for (auto& block : blocks) messages_.back()["content"].push_back(std::move(block));
      return;
    }
    messages_.push_back(Json{{"role", role}, {"content", std::move(blocks)}});
  }

 private:
  Json& messages_;
};

// The parts as content blocks made by `to_block`, without empty texts (which the protocols
// refuse).
template <class ToBlock>
Json non_empty_blocks(const std::vector<Part>& parts, ToBlock to_block) {
  Json blocks = Json::array();
  for (const auto& part : parts) {
    if (const auto* text = std::get_if<TextPart>(&part); text && text->text.empty()) continue;
    blocks.push_back(to_block(part));
  }
  return blocks;
}

// A tool call's arguments as the object the model wrote; text that is not an object becomes {}.
inline Json arguments_object(const std::string& arguments) {
  Json input = qv::json::parse_or_discarded(arguments);
  return input.is_object() ? input : Json::object();
}

}  // namespace qv::llm
