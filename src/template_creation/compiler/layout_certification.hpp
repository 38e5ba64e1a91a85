#pragma once
// The last gate of a compiled layout: every geometry finite and positive, every content limit
// consistent, every table, chart and flexible region internally whole, and every component
// with editable content describable by a content schema. A layout that fails is never used.
#include "json/json_fwd.hpp"
#include "slides/slide_layout.hpp"

namespace qv::template_creation {

// Checks one element tree (children through `children`, `elements`, `child` and `item`), each
// element in its stored JSON form. Fails (TemplateGeometryError) with the first broken rule:
// the finite-number messages for "position" and "size", "element sizes must be positive",
// "invalid schema limits {min}/{max}", "table rows must match the declared column count",
// "chart series values must match categories", "flexible child count must fit its declared
// limits", "grid dimensions must be positive", "grid dimensions cannot contain all children".
void certify_element_tree(const Json& element);

// Checks the layout, component by component. Fails with "compiled layout must contain at
// least one component", "component {id} is empty", "component {id} has non-finite position",
// the element rules above, or "component {id} has editable elements but no content schema".
void certify_compiled_layout(const slides::SlideLayout& layout);
void certify_compiled_layout(const Json& layout);

}  // namespace qv::template_creation
