#pragma once
// The chat's content fill: writes the content of a slide saved from layout content into a copy
// of the layout's tree. Content is keyed like the layout content schema (component id, then
// element name); lists under a repeated group or a layout element's name clone template
// children, one per item.
//
// It differs from the generation fill in what it forgives: a component whose content is not an
// object stays as the template has it, an element without a found value keeps its template
// text, a repeated component id takes "{id}_{k}" keys, and nothing is cut to fit.
#include "json/json_fwd.hpp"

namespace qv::chat {

// Fills `tree` in place (a tree without a `components` array is left alone). `theme` (null for
// none) colours the charts. Throws what the infographic data normalisation raises.
void apply_chat_content_to_ui(Json& tree, const Json& content, const Json& theme);

// Writes one value into one element by the element's type (text, math, text-list, image, chart,
// infographic, table); values of the wrong kind leave the element unchanged.
void set_template_element_value(Json& element, const Json& value, const Json& theme);

}  // namespace qv::chat
