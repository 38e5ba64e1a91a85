#pragma once
// New content for chart, vector and infographic elements, checked after it is written.
#include "json/json_fwd.hpp"

namespace qv::chat {

// The chart keys of `chart` written over the element, then normalised with the deck theme.
void update_chart_element(Json& element, const Json& chart, const Json& theme);
// shape, points, closed, curve, corner_radii, start_marker and end_marker of the update replace
// the element's; the vector is then checked.
void update_vector_element(Json& element, const Json& vector);
// `data` (camelCase keys accepted at any depth) written over the old data, `colors` replaced;
// the infographic is then checked and its data normalised.
void update_infographic_element(Json& element, const Json& infographic);

// A copy of infographic data with the camelCase keys the model tends to write (maxValue,
// parentId, ...) renamed to the stored snake_case keys, at every depth.
Json map_infographic_data_keys(const Json& data);

}  // namespace qv::chat
