#pragma once
// The tools the chat model is offered for one deck: 27 for template decks, 7 for Smart decks,
// each a function tool made of its name, the description the model reads and its argument
// record's JSON Schema, strict mode off.
#include <string>
#include <string_view>
#include <vector>

#include "llm/tools.hpp"

namespace qv::chat {

// The declared tool names of a deck type, in declaration order.
const std::vector<std::string_view>& template_deck_tool_names();
const std::vector<std::string_view>& smart_deck_tool_names();

// The declarations for a deck type ("smart" or anything else for template decks).
std::vector<llm::FunctionTool> chat_tool_definitions(bool smart_deck);

// The description of one declared tool for the deck type; empty for an undeclared name.
std::string chat_tool_description(std::string_view tool, bool smart_deck);

}  // namespace qv::chat
