#pragma once
// Checks on elements the chat model writes into a slide UI tree, run before anything is stored:
// retired geometry types, vector and infographic shapes, and the data a new chart, table or
// image must bring along. Each check throws ModelFacingError with the first problem it finds.
#include <array>
#include <string_view>

#include "json/json_fwd.hpp"

namespace qv::chat {

inline constexpr std::array<std::string_view, 6> REMOVED_GEOMETRY_ELEMENT_TYPES{
    "line", "circle", "ellipse", "polygon", "rectangle", "vector_shape"};
inline constexpr std::array<std::string_view, 7> VECTOR_MARKERS{"none",    "arrow",   "circle",  "square",
                                                                "diamond", "stealth", "triangle"};

// The check of a whole element or component subtree that is about to be added: every object
// passes the per-element check, and charts, tables and images must carry their data. An
// infographic's data is replaced by its normalised copy on the way.
void validate_chart_insert_tree(Json& node);
inline void validate_visual_insert_tree(Json& node) { validate_chart_insert_tree(node); }

// The check run on an element after every update (retired types, vectors, infographics).
void validate_current_element_model(Json& element);
void validate_vector_element(const Json& element);
// Replaces `data` by its normalised copy when the infographic passes.
void validate_infographic_element(Json& element);

// A non-empty `columns` or `headers` list and a non-empty `rows` list.
bool table_element_has_explicit_data(const Json& element);
// An asset URL that is an asset reference.
bool image_element_has_explicit_data(const Json& element);

}  // namespace qv::chat
