#pragma once
// A text box that grew downwards inside a fixed column makes its whole component taller; the
// components below it in the same columns of the slide move down by as much, so nothing that
// was apart before overlaps afterwards.
#include <vector>

#include "json/json_fwd.hpp"
#include "template_creation/bounds/bounds.hpp"

namespace qv::template_creation {

// The merged bounds of the component's elements moved by its `position`, on the stage.
MaybeBounds component_rendered_bounds(const Json& component);

// `components` are component JSON objects ({"id", "position", "elements", ...}) with their
// bounds before text growth and whether they hold a text that grew by extra lines. Each
// growing component, from the top down, pushes every other component that started at or below
// its bottom and shares its columns down by its growth. Fails (TemplateGeometryError) with
// "explicit vertical text-capacity growth moves a component outside the slide: {id}" when a
// growing or moved component no longer fits the stage vertically. Changes `components` in
// place.
void reflow_components_after_vertical_capacity(std::vector<Json>& components, const std::vector<Bounds>& initial_bounds,
                                               const std::vector<bool>& growing);

}  // namespace qv::template_creation
