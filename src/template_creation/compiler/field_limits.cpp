/*
 * Makes corresponding fields of sibling items agree on their limits. One entry point compares the
 * items' sorted field lists and, when they match, shares limits position by position; the other
 * walks element trees and hands the children of varying-count regions to the first. The lists hold
 * pointers into the items, which stay valid because sharing overwrites existing limit keys and
 * adds none.
 */
#include "template_creation/compiler/field_limits.hpp"

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "template_creation/compiler/editable_elements.hpp"
#include "template_creation/compiler/repeated_fields.hpp"

namespace qv::template_creation {

namespace {

bool is_integer(const Json& element, std::string_view key) {
  auto it = element.find(key);
  return it != element.end() && it->is_number_integer();
}

// Requires that is_integer accepted the key before, since the result of the lookup is dereferenced
// untested.
long long integer(const Json& element, std::string_view key) { return element.find(key)->get<long long>(); }

void share_limits(const std::vector<Json*>& fields) {
  for (const auto& pair : SCHEMA_LIMIT_PAIRS) {
    bool all_integers = true;
    for (const Json* field : fields)
      all_integers = all_integers && is_integer(*field, pair.min_name) && is_integer(*field, pair.max_name);
    // One field lacking an integer leaves this pair alone in all of them; the other pairs are
    // still shared.
    if (!all_integers) continue;
    long long smallest_max = integer(*fields.front(), pair.max_name);
    long long smallest_min = integer(*fields.front(), pair.min_name);
    for (const Json* field : fields) {
      smallest_max = std::min(smallest_max, integer(*field, pair.max_name));
      smallest_min = std::min(smallest_min, integer(*field, pair.min_name));
    }
    // Limits 10/80 and 20/60 become 10/60 in both. The clamp matters when a field arrives with its
    // minimum above its maximum: 30/20 beside 40/50 gives 20/20.
    const long long shared_min = std::min(smallest_min, smallest_max);
    for (Json* field : fields) {
      (*field)[std::string(pair.max_name)] = smallest_max;
      (*field)[std::string(pair.min_name)] = shared_min;
    }
  }
}

void normalize_dynamic_regions_below(Json& element) {
  if (!element.is_object()) return;
  auto children = element.find("children");
  const auto type = element.value("type", Json());
  if ((type == "flex" || type == "grid") && children != element.end() && children->is_array() &&
      is_integer(element, "min_children") && is_integer(element, "max_children") &&
      integer(element, "min_children") < integer(element, "max_children")) {
    std::vector<Json*> items;
    for (auto& child : *children) items.push_back(&child);
    // Works from the outside in, so a nested region starts from limits its enclosing items have
    // already shared.
    normalize_repeatable_field_limits(items);
  }
  if (children != element.end() && children->is_array())
    for (auto& child : *children) normalize_dynamic_regions_below(child);
  if (auto child = element.find("child"); child != element.end()) normalize_dynamic_regions_below(*child);
}

}  // namespace

void normalize_repeatable_field_limits(const std::vector<Json*>& items) {
  if (items.size() < 2) return;
  std::vector<std::vector<EditableField>> fields;
  for (Json* item : items) fields.push_back(sorted_editable_fields(*item));
  const auto& first = fields.front();
  for (const auto& list : fields) {
    // Every list is compared before the first write, so a mismatch in the last item leaves the
    // earlier ones untouched.
    if (list.size() != first.size()) return;
    for (size_t j = 0; j < list.size(); ++j)
      if (list[j].type != first[j].type || list[j].base_name != first[j].base_name) return;
  }
  for (size_t j = 0; j < first.size(); ++j) {
    std::vector<Json*> corresponding;
    for (const auto& list : fields) corresponding.push_back(list[j].element);
    share_limits(corresponding);
  }
}

void normalize_dynamic_region_field_limits(Json& elements) {
  if (!elements.is_array()) return;
  for (auto& element : elements) normalize_dynamic_regions_below(element);
}

}  // namespace qv::template_creation
