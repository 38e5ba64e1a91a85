/*
 * Walks layout JSON until it meets the first element that can take words, and turns a walk that
 * finds none into a 400.
 */
#include "template_creation/creation/text_slot_check.hpp"

#include <vector>

#include <nlohmann/json.hpp>

#include "web/http_error.hpp"

namespace qv::template_creation {

bool holds_text_slot(const Json& layouts) {
  // A stack, not recursion: stored layouts come from uploaded files.
  std::vector<const Json*> pending{&layouts};
  while (!pending.empty()) {
    // The reference is to the JSON value, not to the stack entry, so it stays valid through the
    // pop and the pushes below.
    const Json& node = *pending.back();
    pending.pop_back();
    if (node.is_object()) {
      const auto type = node.find("type");
      if (type != node.end() && type->is_string()) {
        const std::string& kind = type->get_ref<const std::string&>();
        const auto decorative = node.find("decorative");
        // Only a boolean true counts as decorative; the text "true" or the number 1 does not.
        const bool shown_as_decoration = decorative != node.end() && decorative->is_boolean() && decorative->get<bool>();
        if ((kind == "text" || kind == "text-list" || kind == "table") && !shown_as_decoration) return true;
      }
      // Children of a decorative element are still searched, so plain text inside a decorative
      // group counts as a slot.
      for (const auto& [key, value] : node.items())
        if (value.is_structured()) pending.push_back(&value);
    } else if (node.is_array()) {
      for (const auto& value : node)
        if (value.is_structured()) pending.push_back(&value);
    }
  }
  return false;
}

void require_text_slot(const Json& layouts) {
  if (!holds_text_slot(layouts)) throw web::HttpError(400, std::string(NO_TEXT_SLOT_MESSAGE));
}

}  // namespace qv::template_creation
