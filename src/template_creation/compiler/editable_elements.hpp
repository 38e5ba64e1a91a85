#pragma once
// The elements of a compiled layout that receive generated content: a text, chart, image,
// table, infographic or text-list whose `decorative` flag is exactly false. Unlike the content
// schema builder, this does not look at the name: a nameless editable element is still one
// whose content the layout promises, which the certification then holds against the schema.
#include <array>
#include <string_view>
#include <vector>

#include "json/json_fwd.hpp"

namespace qv::template_creation {

bool is_compiled_editable_element(const Json& element);

// The editable elements of the subtree, depth-first through `child` and `children`, the root
// first.
std::vector<Json*> editable_element_dicts(Json& root);
std::vector<const Json*> editable_element_dicts(const Json& root);

// The minimum/maximum pairs of the content limits, in the order they are shared and checked.
struct SchemaLimitPair {
  std::string_view min_name;
  std::string_view max_name;
};
inline constexpr std::array<SchemaLimitPair, 6> SCHEMA_LIMIT_PAIRS{{
    {"min_length", "max_length"},
    {"min_items", "max_items"},
    {"min_item_length", "max_item_length"},
    {"min_columns", "max_columns"},
    {"min_rows", "max_rows"},
    {"min_children", "max_children"},
}};

}  // namespace qv::template_creation
