/*
 * Declares the fields and checks of the four kinds of replacement and of the plan that holds them.
 * Each record first checks its own content, such as row widths or series lengths; the plan then
 * checks how the source paths of all replacements relate. For that it reads the paths through
 * replacement_path and replacement_consumed_paths, which hide the kind of replacement. A source
 * element may be claimed once in the whole plan, and no claimed element may lie within another.
 * Broken rules throw rec::ValueError.
 */
#include "template_creation/plan/visual_replacements.hpp"

#include <algorithm>
#include <set>
#include <string_view>

namespace qv::template_creation {

namespace {

// The geometry fields come first in every geometry replacement.
template <class T>
void describe_replacement_geometry(rec::Describe<T>& d) {
  // The members belong to the base struct, so a plain member pointer would have the base as its
  // class. The cast turns it into a pointer to a member of T, the type being described, and T must
  // therefore derive from VisualReplacementGeometry.
  d.field("position", static_cast<slides::Position T::*>(&VisualReplacementGeometry::position));
  d.field("size", static_cast<slides::Size T::*>(&VisualReplacementGeometry::size));
  d.field("consumed_paths", static_cast<std::vector<SemanticElementPath> T::*>(&VisualReplacementGeometry::consumed_paths))
      .max_length(80)
      .default_value(Json::array())
      .description(
          "Additional top-level source elements fully represented by this replacement and removed from the compiled "
          "layout.");
}

// True only for a real descendant in a dotted path: "a1.b" lies inside "a1", but "a10.b" does not,
// because the character after the prefix is "0" and not a dot. A path is not inside itself. The
// length test comes first, which also keeps the index of the dot within the string.
bool path_lies_inside(std::string_view inner, std::string_view outer) {
  return inner.size() > outer.size() + 1 && inner.substr(0, outer.size()) == outer && inner[outer.size()] == '.';
}

}  // namespace

void VisualChartReplacement::describe(rec::Describe<VisualChartReplacement>& d) {
  d.name("VisualChartReplacement").extra(rec::Extra::forbid);
  d.description("A source region that shows a data chart, rebuilt as an editable chart.");
  describe_replacement_geometry(d);
  d.field("kind", &VisualChartReplacement::kind).literal("chart");
  d.field("path", &VisualChartReplacement::path);
  d.field("chart_type", &VisualChartReplacement::chart_type);
  d.field("title", &VisualChartReplacement::title);
  d.field("title_color", &VisualChartReplacement::title_color);
  d.field("legend_color", &VisualChartReplacement::legend_color);
  d.field("text_color", &VisualChartReplacement::text_color).description("Data-label and general chart text color.");
  d.field("colors", &VisualChartReplacement::colors)
      .min_length(1)
      .max_length(24)
      .description(
          "Renderer-ordered mark palette: slices/categories for category-colored single-series charts, otherwise "
          "series order.");
  d.field("x_axis", &VisualChartReplacement::x_axis);
  d.field("y_axis", &VisualChartReplacement::y_axis);
  d.field("x_axis_title", &VisualChartReplacement::x_axis_title);
  d.field("y_axis_title", &VisualChartReplacement::y_axis_title);
  d.field("axis_color", &VisualChartReplacement::axis_color);
  d.field("categories", &VisualChartReplacement::categories).min_length(1).max_length(24);
  d.field("series", &VisualChartReplacement::series).min_length(1).max_length(12);
  d.field("data_labels", &VisualChartReplacement::data_labels);
  d.field("legend", &VisualChartReplacement::legend);
  d.field("x_axis_grid", &VisualChartReplacement::x_axis_grid);
  d.field("y_axis_grid", &VisualChartReplacement::y_axis_grid);
  d.field("grid_color", &VisualChartReplacement::grid_color);
  d.field("source", &VisualChartReplacement::source);
  d.after([](VisualChartReplacement& c) {
    // Values are matched to categories by position, so the counts have to agree: with four
    // categories, a series of three values throws.
    for (const auto& s : c.series)
      if (s.values.size() != c.categories.size()) throw rec::ValueError("chart series values must match categories");
    // Up to 12 series pass the field limit, but a pie or donut must have exactly one.
    const bool round_chart = c.chart_type == slides::ChartType::pie || c.chart_type == slides::ChartType::donut;
    if (round_chart && c.series.size() != 1)
      throw rec::ValueError("pie and donut replacements must contain one series");
  });
}

void VisualInfographicReplacement::describe(rec::Describe<VisualInfographicReplacement>& d) {
  d.name("VisualInfographicReplacement").extra(rec::Extra::forbid);
  d.description("A source region that shows a diagram, rebuilt as an editable infographic.");
  describe_replacement_geometry(d);
  d.field("kind", &VisualInfographicReplacement::kind).literal("infographic");
  d.field("path", &VisualInfographicReplacement::path);
  d.field("data", &VisualInfographicReplacement::data);
  // These limits hold for every shape; the hook below narrows them to 2 to 8 colors for a metric.
  d.field("colors", &VisualInfographicReplacement::colors)
      .min_length(2)
      .max_length(24)
      .description(
          "Renderer order: metric inactive/fill slots or qualitative base/background followed by ordered accents.");
  d.field("text_color", &VisualInfographicReplacement::text_color)
      .description("Shared external, heading, body, and label text color.");
  d.after([](VisualInfographicReplacement& r) {
    // get_if gives null when the data holds another shape, so collections, graphs and matrices
    // leave here unchecked. Nine colors, for instance, are accepted for a graph but throw for a
    // metric.
    if (!r.data.get_if<VisualMetricInfographicData>()) return;
    if (r.text_color) throw rec::ValueError("metric infographic text_color must be null");
    if (r.colors.size() > 8) throw rec::ValueError("metric infographic colors cannot exceed eight slots");
  });
}

void VisualTableCell::describe(rec::Describe<VisualTableCell>& d) {
  d.name("VisualTableCell").extra(rec::Extra::forbid);
  d.description("One table cell with its text and optional styling.");
  // There is no minimum length, so a blank cell is written as a cell with empty text.
  d.field("text", &VisualTableCell::text).max_length(2000);
  d.field("color", &VisualTableCell::color);
  d.field("font", &VisualTableCell::font);
  d.field("alignment", &VisualTableCell::alignment);
}

void VisualTableReplacement::describe(rec::Describe<VisualTableReplacement>& d) {
  d.name("VisualTableReplacement").extra(rec::Extra::forbid);
  d.description("A source region that shows a table, rebuilt as an editable table.");
  describe_replacement_geometry(d);
  d.field("kind", &VisualTableReplacement::kind).literal("table");
  d.field("path", &VisualTableReplacement::path);
  d.field("columns", &VisualTableReplacement::columns).min_length(1).max_length(24);
  // The list may be empty, which leaves a table with only its header row.
  d.field("rows", &VisualTableReplacement::rows).max_length(40);
  d.after([](VisualTableReplacement& t) {
    // Every body row must be as wide as the header. With three columns, a row of two cells throws,
    // so a gap needs a blank cell of its own.
    for (const auto& row : t.rows)
      if (row.size() != t.columns.size()) throw rec::ValueError("table replacement rows must match columns");
  });
}

void VisualTextListReplacement::describe(rec::Describe<VisualTextListReplacement>& d) {
  d.name("VisualTextListReplacement").extra(rec::Extra::forbid);
  d.description("Separate text and marker elements that together form one plain list, rebuilt as a text list.");
  d.field("kind", &VisualTextListReplacement::kind).literal("text-list");
  d.field("path", &VisualTextListReplacement::path)
      .description("Primary container, group, or raster candidate anchoring the standalone plain text list.");
  // This record does not derive from VisualReplacementGeometry, so it declares its consumed paths
  // itself. The limit and default repeat those in describe_replacement_geometry, and the plan
  // treats both lists alike.
  d.field("consumed_paths", &VisualTextListReplacement::consumed_paths)
      .max_length(80)
      .default_value(Json::array())
      .description("Additional top-level text or marker source elements represented by this standalone plain text list.");
  d.field("marker", &VisualTextListReplacement::marker);
  d.field("font", &VisualTextListReplacement::font);
  d.field("gap", &VisualTextListReplacement::gap)
      .ge(0)
      .le(720)
      .description("Vertical pixel gap between consecutive list items.");
  d.field("marker_gap", &VisualTextListReplacement::marker_gap)
      .ge(0)
      .le(1280)
      .description("Horizontal pixel gap between each marker and its item text.");
  d.field("items", &VisualTextListReplacement::items).min_length(1).max_length(40);
  d.after([](VisualTextListReplacement& l) {
    // Without a marker there is nothing for the gap to separate, so it must be 0. The reverse is
    // not demanded: a bullet list may have a marker_gap of 0.
    if (l.marker == "none" && l.marker_gap.value() != 0)
      throw rec::ValueError("an unmarked text list must have marker_gap=0");
  });
}

// Works for each kind because all four have a member named path; a new kind needs one too. The
// lambda spells out its reference return type, since a deduced one would copy the path and leave
// the caller with a dangling reference. The result stays valid only as long as the replacement
// does.
const SemanticElementPath& replacement_path(const VisualDataReplacement& replacement) {
  return std::visit([](const auto& r) -> const SemanticElementPath& { return r.path; }, replacement.value);
}

// The member comes from the geometry base for charts, infographics and tables, and from the record
// itself for text lists. The same lifetime rule holds as for replacement_path.
const std::vector<SemanticElementPath>& replacement_consumed_paths(const VisualDataReplacement& replacement) {
  return std::visit([](const auto& r) -> const std::vector<SemanticElementPath>& { return r.consumed_paths; },
                    replacement.value);
}

void VisualDataReplacementPlan::describe(rec::Describe<VisualDataReplacementPlan>& d) {
  d.name("VisualDataReplacementPlan").extra(rec::Extra::forbid);
  d.description("Source regions that are really charts, infographics, tables or plain text lists.");
  // No minimum is set, so a plan without replacements is valid and passes through all the loops
  // below.
  d.field("replacements", &VisualDataReplacementPlan::replacements);
  d.after([](VisualDataReplacementPlan& plan) {
    // The checks run from the narrowest to the widest, so that a repeated path gets the most exact
    // message: first two replacements with the same primary path, then repeats within one
    // replacement, then clashes between replacements.
    std::set<std::string> primaries;
    for (const auto& r : plan.replacements)
      if (!primaries.insert(replacement_path(r).value).second)
        throw rec::ValueError("a visual region can have at most one replacement");
    for (const auto& r : plan.replacements) {
      const auto& consumed = replacement_consumed_paths(r);
      if (std::find(consumed.begin(), consumed.end(), replacement_path(r)) != consumed.end())
        throw rec::ValueError("consumed_paths must not repeat the primary path");
      // A set drops repeats, so a differing size reveals them: the paths a, b, a give a set of 2
      // against a list of 3.
      if (std::set<SemanticElementPath>(consumed.begin(), consumed.end()).size() != consumed.size())
        throw rec::ValueError("consumed_paths must be unique per replacement");
    }
    std::vector<std::string> all;
    std::set<std::string> seen;
    for (const auto& r : plan.replacements) {
      all.push_back(replacement_path(r).value);
      for (const auto& p : replacement_consumed_paths(r)) all.push_back(p.value);
    }
    // Repeats inside one replacement and shared primaries are already ruled out, so a repeat found
    // here means that a path consumed by one replacement is also the primary or a consumed path of
    // another.
    for (const auto& p : all)
      if (!seen.insert(p).second) throw rec::ValueError("visual replacements cannot consume the same source path");
    // Each pair is tried in both orders, since either path may be the container. Meeting a path
    // with itself does no harm, because path_lies_inside is false for equal paths. Paths of the
    // same replacement are compared as well, so a primary "a" with a consumed "a.b" throws.
    for (const auto& outer : all)
      for (const auto& inner : all)
        if (path_lies_inside(inner, outer)) throw rec::ValueError("replacement regions cannot contain one another");
  });
}

}  // namespace qv::template_creation
