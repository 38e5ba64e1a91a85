/*
 * Matches the editable fields of repeated items by base name and type, then gives matching fields
 * the same name. Each item is reduced to a sorted list of fields that point back into its JSON.
 * The lists are compared with the first item's, and renaming begins after all of them agree, so a
 * mismatch throws before any name has changed. The pointers refer to the caller's items, which
 * must stay in place while the lists are in use.
 */
#include "template_creation/compiler/repeated_fields.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "template_creation/bounds/geometry_error.hpp"
#include "template_creation/compiler/editable_elements.hpp"
#include "template_creation/flow/flow_names.hpp"

namespace qv::template_creation {

namespace {

std::string string_member(const Json& element, const char* key) {
  auto it = element.find(key);
  return it != element.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Reaches elements through `child` and `children`, and leaves the name of the element passed in as
// it is. Empty or non-string names are skipped.
void rename_named_descendants(Json& element) {
  auto rename = [](Json& node) {
    if (!node.is_object()) return;
    if (auto name = node.find("name");
        name != node.end() && name->is_string() && !name->get_ref<const std::string&>().empty())
      *name = repeatable_base_name(name->get_ref<const std::string&>());
    rename_named_descendants(node);
  };
  if (auto child = element.find("child"); child != element.end()) rename(*child);
  if (auto children = element.find("children"); children != element.end() && children->is_array())
    for (auto& c : *children) rename(c);
}

}  // namespace

std::vector<EditableField> sorted_editable_fields(Json& item) {
  std::vector<EditableField> fields;
  for (Json* element : editable_element_dicts(item)) {
    const std::string type = string_member(*element, "type");
    std::string name = string_member(*element, "name");
    // An element without a name is matched by its type, so two unnamed elements of one type share
    // a base name.
    fields.push_back({repeatable_base_name(name.empty() ? type : name), type, element});
  }
  std::stable_sort(fields.begin(), fields.end(), [](const EditableField& a, const EditableField& b) {
    if (a.base_name != b.base_name) return a.base_name < b.base_name;
    return a.type < b.type;
  });
  return fields;
}

void unify_repeated_item_field_names(std::vector<Json*>& items, std::string_view flow_name) {
  std::vector<std::vector<EditableField>> fields;
  for (Json* item : items) fields.push_back(sorted_editable_fields(*item));
  if (fields.empty()) return;

  auto names_of = [](const std::vector<EditableField>& list) {
    std::vector<std::string> names;
    for (const auto& f : list) names.push_back(f.base_name);
    return names;
  };
  auto types_of = [](const std::vector<EditableField>& list) {
    std::vector<std::string> types;
    for (const auto& f : list) types.push_back(f.type);
    return types;
  };
  const auto first_names = names_of(fields.front());
  const auto first_types = types_of(fields.front());
  for (const auto& list : fields)
    if (names_of(list) != first_names || types_of(list) != first_types)
      throw TemplateGeometryError("flexible flow " + std::string(flow_name) + " has incompatible fields");

  for (size_t i = 0; i < items.size(); ++i) {
    rename_named_descendants(*items[i]);
    // This also covers what the walk above skips: an editable element that had no name gets one
    // from its type, and an item that is itself editable gets its base name.
    for (auto& field : fields[i]) (*field.element)["name"] = field.base_name;
  }
}

}  // namespace qv::template_creation
