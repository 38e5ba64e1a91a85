#pragma once
// The compact infographic data of a visual-data plan (metric, collection, graph, matrix)
// rewritten into the infographic catalogue's own data, which the renderers draw.
#include <functional>
#include <string>

#include "json/json_fwd.hpp"

namespace qv::template_creation {

// The renderer data (JSON without nulls, `type` the variant) after the slide model's
// infographic checks; those raise records::ValidationError, the conversion itself
// records::ValueError.
Json renderer_infographic_data(const Json& compact_data);

// Flat graph nodes linked by `parent_id` as the nested mind-map tree: each node without `id`
// and `parent_id`, an icon object replaced by its URL, children under `items`. Fails with
// "mind map node '{id}' has unknown parent" or "mind map must contain a root node".
Json visual_graph_to_mind_map_items(const Json& nodes);

// Rewrites every asset URL a model chose inside renderer data (item icons, a centre image)
// that `is_known_asset` refuses: icons become the icon placeholder, other images the image
// placeholder. A model must not make the server or a client load an address of its choosing.
void confine_infographic_asset_urls(Json& renderer_data, const std::function<bool(const std::string&)>& is_known_asset);

}  // namespace qv::template_creation
