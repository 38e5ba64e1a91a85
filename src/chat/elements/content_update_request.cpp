/*
 * Decides from the element type which arguments count as a content request, so an argument meant
 * for another type is ignored for the types listed here.
 */
#include "chat/elements/content_update_request.hpp"

#include <nlohmann/json.hpp>

#include "chat/elements/image_assets.hpp"
#include "chat/elements/json_values.hpp"

namespace qv::chat {

namespace {

bool given(const Json* value) { return value && !value->is_null(); }

bool non_empty_object(const Json* value) { return value && value->is_object() && !value->empty(); }

}  // namespace

bool content_update_requested_for_type(std::string_view element_type, const ElementContentArgs& args) {
  if (element_type == "math" || element_type == "text") return given(args.text);
  if (element_type == "text-list") return given(args.items);
  if (element_type == "table") return given(args.table) || given(args.table_cell);
  if (element_type == "chart") {
    // At least one known key must hold a non-null value; {"title": null} or a chart with only
    // unknown keys is no request.
    if (!given(args.chart)) return false;
    for (auto key : CHART_UPDATE_KEYS)
      if (given(member(*args.chart, key))) return true;
    return false;
  }
  // An empty object asks for nothing, so vectors and infographics need at least one key.
  if (element_type == "vector") return non_empty_object(args.vector);
  if (element_type == "infographic") return non_empty_object(args.infographic);
  if (element_type == "image") return resolve_image_update_payload(args.text, args.items).has_value();
  // For a type not handled above, one given argument of whatever kind is enough.
  return given(args.text) || given(args.items) || given(args.table_cell) || given(args.table) || given(args.chart) ||
         given(args.vector) || given(args.infographic);
}

}  // namespace qv::chat
