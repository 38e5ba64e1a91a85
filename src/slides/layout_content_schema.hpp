#pragma once
// Layout content schemas: for every layout of a template, the JSON Schema (draft 2020-12) of
// exactly the content that may be generated for one slide of it, keyed by component and, inside
// a component, by element name. The content fill (template_content_fill.hpp) writes answers
// back by the same keys and names. Every object schema forbids additional properties and
// requires all of its properties, so the model answers every field of every component.
#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "json/json_fwd.hpp"
#include "slides/editable_element.hpp"
// Complete record types, so that a Json argument never has to be weighed against a conversion
// to a record.
#include "slides/slide_layout.hpp"

namespace qv::slides {

inline constexpr std::string_view JSON_SCHEMA_DRAFT_2020_12 = "https://json-schema.org/draft/2020-12/schema";
inline constexpr auto CONTENT_TYPES = EDITABLE_ELEMENT_TYPES;
// Annotations that help a reader of one component schema but are noise inside a layout schema.
inline constexpr std::array<std::string_view, 5> COMPONENT_SCHEMA_METADATA_KEYS{
    "title", "description", "$schema", "x-element-path", "x-element-type"};

// A malformed template or component; the message says what is wrong
// ("template JSON must contain a layouts array").
class ContentSchemaError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// {"source_file", "layout_count", "layouts": [{"slide", "layout_id", "schema"}, ...]}: one
// entry per layout object (`slide` its 1-based position, `schema` null when the layout has no
// editable content). Reads only the `layouts` list. Throws ContentSchemaError; one malformed
// component fails the whole template.
Json get_template_schema(const Json& template_layouts, std::string_view source_file = "template.json");
Json get_template_schema(const SlideLayouts& template_layouts, std::string_view source_file = "template.json");

// The content schema of one component, annotated (titles, element types and paths), or null
// when it has no editable content. Throws ContentSchemaError.
Json get_component_schema(const Json& component);
Json get_component_schema(const Component& component);

// The array field name when a component's top-level elements are all groups that form one
// repeat; the fill reads the list that drives the repeat from this field.
std::optional<std::string> get_repeated_top_level_group_schema_name(const Json& elements);

// Moves every `$defs` map below the root into one root `$defs`. Throws ContentSchemaError
// "conflicting JSON Schema definition: <name>" when one name has two definitions.
Json hoist_schema_defs(Json schema);

}  // namespace qv::slides
