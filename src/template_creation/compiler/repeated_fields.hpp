#pragma once
// The editable fields that correspond across the items of a repeated flow. Items are compared
// field by field after sorting by base name, so card_1_title matches card_2_title whatever
// their stacking order inside the card.
#include <string>
#include <string_view>
#include <vector>

#include "json/json_fwd.hpp"

namespace qv::template_creation {

struct EditableField {
  std::string base_name;  // of the element's name, or of its type when it has none
  std::string type;
  Json* element = nullptr;
};

// The item's editable elements (editable_element_dicts), stably sorted by (base name, type).
std::vector<EditableField> sorted_editable_fields(Json& item);

// Every item must bring the same base names and types as the first one, else fails
// (TemplateGeometryError) with "flexible flow {flow_name} has incompatible fields". Then every
// editable element takes its base name as its name, and so does every named element below an
// item's root; the roots keep their names, so item wrappers stay numbered.
void unify_repeated_item_field_names(std::vector<Json*>& items, std::string_view flow_name);

}  // namespace qv::template_creation
