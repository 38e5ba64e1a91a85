#pragma once
// The content fill: writes one slide's content (the model's answer to its layout content
// schema, once images and icons are resolved) into the slide UI tree. Content arrives keyed by
// component key and element name, exactly as layout_content_schema.hpp keys the schema; the
// fill finds the value meant for every editable element and rewrites the element. Repeats
// (arrays) clone template children, centred for groups. Pure: inputs are never changed, and a
// tree the fill produced is a valid template for the next fill.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_fwd.hpp"

namespace qv::slides {

// Set by the editor on elements the user moved; clones made for repeated content drop it.
inline constexpr std::string_view MANUAL_POSITION_KEY = "__quorvalen_manual_position";

// An object whose `layouts` value is a list.
bool is_template_layout_payload(const Json& layout_payload);

// A copy of the first layout of the payload whose `id`, compared as text, equals `layout_id`;
// null when the payload is no template layout payload or nothing matches.
Json template_slide_ui(const Json& layout_payload, const Json& layout_id);

// The filled tree (a new object). A tree that is not an object, or has no non-empty
// `components` list, is returned unchanged; root `elements` are never touched. Content that
// is not an object counts as empty.
Json apply_template_content_to_ui(const Json& slide_ui, const Json& slide_content);

// For a template layout payload: the slide's new `ui`, the fill of its current `ui` (when an
// object) or of the payload layout of `layout_id`, null when none matches. nullopt (leave the
// slide alone) for any other payload.
std::optional<Json> hydrated_template_slide_ui(const Json& slide_ui, const Json& layout_id, const Json& content,
                                               const Json& layout_payload);

// The same on a slide record with `ui`, `layout` and `content` members (core::db::SlideModel).
template <class Slide>
void hydrate_template_slide_ui(Slide& slide, const Json& layout_payload) {
  if (auto ui = hydrated_template_slide_ui(slide.ui, Json(slide.layout), slide.content, layout_payload))
    slide.ui = std::move(*ui);
}

// The template child that item i of a repeat is cloned from: centred when asked and there are
// fewer items than children, else the i-th, or the last child for the items beyond them.
size_t repeated_child_source_index(size_t item_index, size_t template_count, size_t item_count, bool centre);

using TemplateItemWriter = std::function<Json(const Json& element, const Json& item)>;

// When a component's top-level elements are all groups forming one repeat and `content` holds a
// list under the repeat's field: per item, a copy of the (centred) template group passed
// through `write_item`. nullopt otherwise.
std::optional<Json> hydrate_repeated_top_level_groups(const Json& elements, const Json& content,
                                                      const TemplateItemWriter& write_item);

// The content key of every entry of a tree's `components` list, objects or not.
std::vector<std::string> template_component_content_keys(const Json& components);

// The keys an element name is looked up under, in order: `preferred` (when given), the name,
// the name without numeric tokens, and that without its first part ("card_2_title" looks up
// "card_2_title", "card_title", "title").
std::vector<std::string> template_content_name_candidates(std::string_view name,
                                                          const std::optional<std::string>& preferred = std::nullopt);

// Every numeric token of every `name` at any depth replaced by "_" + number.
Json normalize_repeated_names(const Json& element, size_t number);

}  // namespace qv::slides
