/*
 * Declares the closed sets of choices the slide records use and ties each enumerator to its JSON
 * text through specialisations of EnumTexts. A specialisation holds the enumeration's name and an
 * array of enumerator and text pairs. The plain enumerations get theirs from a local macro that
 * spells out each pair, so their order does not affect the texts. The two infographic enumerations
 * are paired with the catalogue by position instead, so there the order of enumerators decides
 * which text each one gets.
 */
#pragma once
// The string enumerations of the slide element model. Each serialises as its text.
#include <array>
#include <string_view>
#include <utility>

#include "records/record.hpp"
#include "slides/infographic_catalog.hpp"

namespace qv::slides {

enum class HorizontalAlignment { left, center, right, justify };
enum class VerticalAlignment { top, middle, bottom };
// The texts of this enumeration use a hyphen ("flex-start") where the enumerator has an
// underscore; ChartType keeps the underscore in its texts.
enum class LayoutAlignment { flex_start, flex_end, center, stretch };
// `none` is a stated choice and differs from an unset optional Marker, which says nothing about
// the marker.
enum class Marker { bullet, number, none };
// `row` has the value 0, so a Flex built without a direction starts as a row; reordering would
// change that default.
enum class FlexDirection { row, column };
enum class ImageFit { contain, cover, fill };
// A Chart value-initialises its chart_type, so the first enumerator, `bar`, is what a
// default-built chart holds.
enum class ChartType {
  bar, horizontal_bar, line, area, pie, donut, stacked_bar, horizontal_stacked_bar, scatter, radar, polar_area
};
enum class DataLabelPosition { base, mid, top, outside };
enum class LegendPosition { left, right, top, bottom };
enum class VectorShape { polygon, ellipse };
enum class VectorMarker { none, arrow, stealth, triangle, circle, square, diamond };
// A separate set from VectorMarker: it has `open` and `oval` but no `none`, `circle` or `square`,
// so values cannot be cast from one to the other.
enum class StrokeMarkerType { arrow, diamond, open, oval, stealth, triangle };
enum class StrokeMarkerSize { sm, med, lg };
enum class StrokeLineCap { butt, round, square };
enum class StrokeLineJoin { bevel, miter, round };

// The 27 kinds of the infographic catalogue, in its order; the first two are the meters.
enum class InfographicType {
  // The value of each enumerator is its catalogue index, for instance gantt = 2. Insert or move a
  // kind here and in the catalogue together, or texts shift to the wrong kinds.
  progress_bar, gauge, gantt, timeline, roadmap, milestone_timeline, staircase, supply_chain,
  stair_step_blocks, maturity_model, pillar_framework, transformation_hub, diagonal_circles,
  risk_matrix, chevron_process, radial_cycle, conversion_funnel, vertical_funnel, pyramid,
  segmented_wheel, customer_journey, before_after, impact_effort_matrix, comparison_matrix,
  org_chart, decision_tree, mind_map
};
// The 25 kinds after the meters, in the same order (values are catalogue index - 2).
enum class StructuralInfographicType {
  // Counting restarts at 0, so gantt is 0 here but 2 in InfographicType. Converting between the
  // two enumerations takes an offset of 2, not a plain cast.
  gantt, timeline, roadmap, milestone_timeline, staircase, supply_chain, stair_step_blocks,
  maturity_model, pillar_framework, transformation_hub, diagonal_circles, risk_matrix,
  chevron_process, radial_cycle, conversion_funnel, vertical_funnel, pyramid, segmented_wheel,
  customer_journey, before_after, impact_effort_matrix, comparison_matrix, org_chart,
  decision_tree, mind_map
};

}  // namespace qv::slides

namespace qv::records {

// E is the bare enumeration name, N the number of pairs. The pairs are variadic because the
// preprocessor splits arguments at commas even inside braces. The alias `e` keeps each pair short.
// Too small an N fails to compile, but too large an N compiles and pads the array with pairs of
// the first enumerator and an empty text.
#define QV_SLIDES_ENUM(E, N, ...)                                                     \
  template <>                                                                         \
  struct EnumTexts<slides::E> {                                                       \
    using e = slides::E;                                                              \
    static constexpr std::string_view name = #E;                                      \
    static constexpr std::array<std::pair<slides::E, std::string_view>, N> values{{__VA_ARGS__}}; \
  };

// An enumerator added above has no text until its pair is added here and the count is raised with
// it.
QV_SLIDES_ENUM(HorizontalAlignment, 4, {e::left, "left"}, {e::center, "center"}, {e::right, "right"},
               {e::justify, "justify"})
QV_SLIDES_ENUM(VerticalAlignment, 3, {e::top, "top"}, {e::middle, "middle"}, {e::bottom, "bottom"})
QV_SLIDES_ENUM(LayoutAlignment, 4, {e::flex_start, "flex-start"}, {e::flex_end, "flex-end"}, {e::center, "center"},
               {e::stretch, "stretch"})
QV_SLIDES_ENUM(Marker, 3, {e::bullet, "bullet"}, {e::number, "number"}, {e::none, "none"})
QV_SLIDES_ENUM(FlexDirection, 2, {e::row, "row"}, {e::column, "column"})
QV_SLIDES_ENUM(ImageFit, 3, {e::contain, "contain"}, {e::cover, "cover"}, {e::fill, "fill"})
QV_SLIDES_ENUM(ChartType, 11, {e::bar, "bar"}, {e::horizontal_bar, "horizontal_bar"}, {e::line, "line"},
               {e::area, "area"}, {e::pie, "pie"}, {e::donut, "donut"}, {e::stacked_bar, "stacked_bar"},
               {e::horizontal_stacked_bar, "horizontal_stacked_bar"}, {e::scatter, "scatter"}, {e::radar, "radar"},
               {e::polar_area, "polar_area"})
QV_SLIDES_ENUM(DataLabelPosition, 4, {e::base, "base"}, {e::mid, "mid"}, {e::top, "top"}, {e::outside, "outside"})
QV_SLIDES_ENUM(LegendPosition, 4, {e::left, "left"}, {e::right, "right"}, {e::top, "top"}, {e::bottom, "bottom"})
QV_SLIDES_ENUM(VectorShape, 2, {e::polygon, "polygon"}, {e::ellipse, "ellipse"})
QV_SLIDES_ENUM(VectorMarker, 7, {e::none, "none"}, {e::arrow, "arrow"}, {e::stealth, "stealth"},
               {e::triangle, "triangle"}, {e::circle, "circle"}, {e::square, "square"}, {e::diamond, "diamond"})
QV_SLIDES_ENUM(StrokeMarkerType, 6, {e::arrow, "arrow"}, {e::diamond, "diamond"}, {e::open, "open"},
               {e::oval, "oval"}, {e::stealth, "stealth"}, {e::triangle, "triangle"})
QV_SLIDES_ENUM(StrokeMarkerSize, 3, {e::sm, "sm"}, {e::med, "med"}, {e::lg, "lg"})
QV_SLIDES_ENUM(StrokeLineCap, 3, {e::butt, "butt"}, {e::round, "round"}, {e::square, "square"})
QV_SLIDES_ENUM(StrokeLineJoin, 3, {e::bevel, "bevel"}, {e::miter, "miter"}, {e::round, "round"})

#undef QV_SLIDES_ENUM

// The infographic kinds take their texts from the catalogue, so the two never drift apart.
template <>
struct EnumTexts<slides::InfographicType> {
  static constexpr std::string_view name = "InfographicType";
  // The lambda is called on the spot and its result initialises a constexpr member, so the
  // catalogue must be readable at compile time. The size 27 has to follow the number of
  // enumerators.
  static constexpr auto values = [] {
    std::array<std::pair<slides::InfographicType, std::string_view>, 27> v{};
    // The index serves as both enumerator value and catalogue position: i = 0 pairs progress_bar
    // with the first entry's text.
    for (size_t i = 0; i < v.size(); ++i)
      v[i] = {static_cast<slides::InfographicType>(i), slides::INFOGRAPHIC_CATALOG[i].type};
    return v;
  }();
};
template <>
struct EnumTexts<slides::StructuralInfographicType> {
  static constexpr std::string_view name = "StructuralInfographicType";
  static constexpr auto values = [] {
    std::array<std::pair<slides::StructuralInfographicType, std::string_view>, 25> v{};
    // The offset skips the two meters: i = 0 pairs gantt with catalogue entry 2, and i = 24 pairs
    // mind_map with entry 26.
    for (size_t i = 0; i < v.size(); ++i)
      v[i] = {static_cast<slides::StructuralInfographicType>(i), slides::INFOGRAPHIC_CATALOG[i + 2].type};
    return v;
  }();
};

}  // namespace qv::records
