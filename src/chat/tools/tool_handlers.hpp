#pragma once
// The handlers behind the chat tools. Each validates its arguments into the tool's record (a
// failure's text holds "validation error"), calls the deck store and returns the store's result
// object; bad input raises, refusals are results. The dispatcher (chat_tools.hpp) wraps both in
// result envelopes.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "chat/deck_store/deck_store.hpp"
#include "chat/tool_args/strict_values.hpp"
#include "chat/tools/tool_turn_state.hpp"
#include "json/json_fwd.hpp"

namespace qv::chat {

struct ToolCallScope {
  PresentationContextStore& store;
  ToolTurnState& turn;
};

using ToolHandler = std::function<Json(ToolCallScope&, const Json& arguments)>;

// Every handler by tool name: the same 28 names for both deck types.
const std::map<std::string, ToolHandler, std::less<>>& chat_tool_handlers();

// Handler groups, one file each.
void add_slide_tool_handlers(std::map<std::string, ToolHandler, std::less<>>& table);
void add_deck_read_tool_handlers(std::map<std::string, ToolHandler, std::less<>>& table);
void add_element_tool_handlers(std::map<std::string, ToolHandler, std::less<>>& table);
void add_asset_tool_handlers(std::map<std::string, ToolHandler, std::less<>>& table);
void add_theme_tool_handlers(std::map<std::string, ToolHandler, std::less<>>& table);

// The value of a JSON text argument read leniently, then strictly; anything but an object fails
// with "'{field}' must be a JSON object.".
Json json_object_argument(std::string_view text, std::string_view field);

// An optional integer argument as the store takes it.
inline std::optional<long long> optional_int(const std::optional<StrictInt>& value) {
  if (!value) return std::nullopt;
  return value->value;
}

// A copy of the arguments through JSON, so a handler never edits the caller's value.
Json copy_arguments(const Json& arguments);

}  // namespace qv::chat
