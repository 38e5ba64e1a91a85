/*
 * Value types for element content, built up by nesting: a chart holds its series, a table holds
 * cell values, and a vector holds a curve and positions taken from element_style_args.hpp. The
 * describe functions in the .cpp give them their keys and limits. TextChoice members carry their
 * permitted words in the type itself, so extending a choice is a change here and not in describe.
 */
#pragma once
// Nested argument records of element content edits: table cells and whole tables, charts,
// infographics and vectors.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "chat/tool_args/element_style_args.hpp"
#include "chat/tool_args/strict_values.hpp"
#include "chat/tool_args/text_choice.hpp"
#include "records/record.hpp"

namespace qv::chat {

// Addresses a single cell, in contrast to SlideElementTableInput, which carries a whole table.
struct SlideElementTableCellInput {
  TextChoice<"columns", "rows"> section;
  StrictInt column_index;
  // Optional in the type, yet required by the describe hook when section is "rows". Code that
  // handles a body cell may rely on it only after that hook has run.
  std::optional<StrictInt> row_index;
  std::string text;
  static void describe(records::Describe<SlideElementTableCellInput>& d);
};

struct SlideElementTableValueInput {
  std::string text;
  static void describe(records::Describe<SlideElementTableValueInput>& d);
};

// One cell of a whole-table update: a text, an integer, a number, a boolean, null or {text}.
using SlideElementTableValue =
    std::optional<std::variant<std::string, StrictInt, StrictNumber, StrictBool, SlideElementTableValueInput>>;

struct SlideElementTableInput {
  // Two levels of null meet here: the outer optional tells whether the list was given at all, and
  // the optional inside SlideElementTableValue marks a single null cell.
  std::optional<std::vector<SlideElementTableValue>> columns;
  std::optional<std::vector<SlideElementTableValue>> headers;
  // Not optional, unlike the two header lists, so a whole-table update has to bring its body rows.
  std::vector<std::vector<SlideElementTableValue>> rows;
  static void describe(records::Describe<SlideElementTableInput>& d);
};

struct SlideElementChartSeriesInput {
  std::string name;
  // The elements are not nullable, so a series cannot mark a missing point with null.
  std::vector<StrictNumber> values;
  static void describe(records::Describe<SlideElementChartSeriesInput>& d);
};

using ChartTypeChoice = TextChoice<"area", "bar", "bubble", "donut", "horizontal_bar", "horizontal_stacked_bar",
                                   "line", "pie", "polar_area", "radar", "scatter", "stacked_bar">;

// Each member is optional, so a call can touch one aspect of a chart, such as its title, without
// restating its data.
struct SlideElementChartInput {
  std::optional<ChartTypeChoice> chart_type;
  std::optional<std::string> title;
  std::optional<std::string> title_color;
  std::optional<std::string> legend_color;
  std::optional<std::vector<std::string>> categories;
  std::optional<std::vector<SlideElementChartSeriesInput>> series;
  std::optional<std::vector<std::string>> colors;
  std::optional<std::string> axis_color;
  std::optional<std::string> grid_color;
  // Each flag has three states, so test for null before reading it; an unset flag is not the same
  // as false.
  std::optional<StrictBool> x_axis, y_axis, x_axis_grid, y_axis_grid;
  std::optional<std::string> x_axis_title, y_axis_title;
  std::optional<TextChoice<"base", "mid", "top", "outside">> data_labels;
  std::optional<StrictBool> legend;
  static void describe(records::Describe<SlideElementChartInput>& d);
};

struct SlideElementInfographicInput {
  std::optional<JsonObject> data;
  std::optional<std::vector<std::string>> colors;
  static void describe(records::Describe<SlideElementInfographicInput>& d);
};

struct SlideElementVectorCurveInput {
  // Not optional although only one word is allowed: a curve object has to name "smooth"
  // explicitly. Leaving the curve out altogether is done with null in SlideElementVectorInput.
  TextChoice<"smooth"> type;
  std::optional<StrictNumber> tension;
  std::optional<StrictInt> segments;
  static void describe(records::Describe<SlideElementVectorCurveInput>& d);
};

using VectorMarkerChoice = TextChoice<"none", "arrow", "stealth", "triangle", "circle", "square", "diamond">;

struct SlideElementVectorInput {
  std::optional<TextChoice<"polygon", "ellipse">> shape;
  // Plain x and y pairs, so every vertex passes the same coordinate limits as an element position.
  std::optional<std::vector<SlideElementPositionInput>> points;
  std::optional<StrictBool> closed;
  std::optional<SlideElementVectorCurveInput> curve;
  std::optional<std::vector<StrictNumber>> corner_radii;
  std::optional<VectorMarkerChoice> start_marker;
  std::optional<VectorMarkerChoice> end_marker;
  static void describe(records::Describe<SlideElementVectorInput>& d);
};

// A series given as {name, data} instead of {name, values}: `data` moves to `values` when
// `values` is absent.
Json normalize_chart_series_input(const Json& input);

}  // namespace qv::chat
