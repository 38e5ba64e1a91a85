/*
 * Chooses a deck's layout group by returning at the first source that fits, so a blank or non-text
 * `name` counts as absent and a nameless template payload does not reach the fallback.
 */
#include "chat/deck_store/layout_group.hpp"

#include <nlohmann/json.hpp>

#include "chat/elements/json_values.hpp"
#include "slides/template_content_fill.hpp"
#include "util/utf8.hpp"

namespace qv::chat {

std::string resolve_layout_group(const Json& layout_payload, std::string_view fallback) {
  if (const Json* name = member(layout_payload, "name"); name && name->is_string()) {
    std::string trimmed = util::utf8::strip(name->get_ref<const std::string&>());
    if (!trimmed.empty()) return trimmed;
  }
  if (slides::is_template_layout_payload(layout_payload)) return "template";
  return std::string(fallback);
}

}  // namespace qv::chat
