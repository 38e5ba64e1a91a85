/*
 * Gathers the handler groups into one table by tool name, and gives handlers a checked way to read
 * an object from JSON text.
 */
#include "chat/tools/tool_handlers.hpp"

#include <nlohmann/json.hpp>

#include "chat/tool_args/json_text_argument.hpp"
#include "chat/model_facing_error.hpp"

namespace qv::chat {

const std::map<std::string, ToolHandler, std::less<>>& chat_tool_handlers() {
  // The lambda fills a local map and returns it whole, so callers never see a table with some
  // groups missing.
  static const auto table = [] {
    std::map<std::string, ToolHandler, std::less<>> t;
    add_slide_tool_handlers(t);
    add_deck_read_tool_handlers(t);
    add_element_tool_handlers(t);
    add_asset_tool_handlers(t);
    add_theme_tool_handlers(t);
    return t;
  }();
  return table;
}

Json json_object_argument(std::string_view text, std::string_view field) {
  Json value = read_json_text_argument(text);
  // Readable JSON is not enough: "[1, 2]" parses but is refused here, with the field's name in the
  // message.
  if (!value.is_object()) refuse("'" + std::string(field) + "' must be a JSON object.");
  return copy_arguments(value);
}

// Tool arguments are plain JSON already; a deep copy is all "through JSON" means here.
Json copy_arguments(const Json& arguments) { return arguments; }

}  // namespace qv::chat
