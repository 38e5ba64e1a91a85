/*
 * Describes the nested records that carry new content for tables, charts, infographics and
 * vectors. Single-field limits sit on the field chains, rules that span two fields sit in after
 * hooks that throw records::ValueError, and the chart series passes its raw JSON through a
 * normalizer before its keys are matched. Most members are nullable, and a bound such as
 * min_length(1) then applies to a given value and does not forbid null.
 */
#include "chat/tool_args/element_content_args.hpp"

#include <nlohmann/json.hpp>

#include "chat/tool_args/strict_schema_model.hpp"

namespace qv::chat {

// Works on a copy and hands back the input unchanged when there is nothing to move. For example
// {"name": "A", "data": [1, 2]} becomes {"name": "A", "values": [1, 2]}.
Json normalize_chart_series_input(const Json& input) {
  // The object test comes first because the key tests only make sense on an object; other kinds go
  // on as they are for the record's own type check to refuse. A "values" key counts as present
  // even when it is null, so "data" then stays where it is.
  if (!input.is_object() || input.contains("values") || !input.contains("data")) return input;
  Json out = input;
  out["values"] = std::move(out["data"]);
  // The move empties the value but leaves the key, and a leftover "data" would be an unknown key
  // for the strict record.
  out.erase("data");
  return out;
}

void SlideElementTableCellInput::describe(records::Describe<SlideElementTableCellInput>& d) {
  using T = SlideElementTableCellInput;
  d.name("SlideElementTableCellInput");
  openai_strict_schema_model(d);
  d.field("section", &T::section).description("columns for a header cell, rows for a body cell.");
  d.field("column_index", &T::column_index).alias("columnIndex").ge(0).le(100).description("Zero-based column index.");
  // Nullable because a header cell has no row; the after hook below makes it mandatory for body
  // cells.
  d.field("row_index", &T::row_index)
      .alias("rowIndex")
      .ge(0)
      .le(100)
      .description("Required when section is rows; ignored for columns.");
  d.field("text", &T::text).min_length(0).max_length(5000).description("Replacement cell text.");
  // Needs two fields at once, so it cannot be a bound on either of them.
  d.after([](T& cell) {
    // Tests whether an index was given, not its value: section "rows" with rowIndex 0 passes, and
    // the same call with null throws. With section "columns" a given rowIndex is let through.
    if (cell.section == "rows" && !cell.row_index)
      throw records::ValueError("rowIndex is required when section is rows.");
  });
}

void SlideElementTableValueInput::describe(records::Describe<SlideElementTableValueInput>& d) {
  d.name("SlideElementTableValueInput");
  strict_schema_model(d);
  // The lower bound of 0 lets an empty text through, so {"text": ""} is a valid cell.
  d.field("text", &SlideElementTableValueInput::text).min_length(0).max_length(5000);
}

void SlideElementTableInput::describe(records::Describe<SlideElementTableInput>& d) {
  using T = SlideElementTableInput;
  d.name("SlideElementTableInput");
  openai_strict_schema_model(d);
  d.field("columns", &T::columns).min_length(1).max_length(100).description("Header cells, left to right.");
  d.field("headers", &T::headers).min_length(1).max_length(100).description("Header cells; an alias of columns.");
  // The bounds count rows, not the cells within a row.
  d.field("rows", &T::rows).min_length(1).max_length(100).description("Body rows, each a list of cells.");
  // The two header lists are nullable one by one, so the schema alone cannot demand that one of
  // them is there. This hook does, and it accepts a call that gives both.
  d.after([](T& table) {
    if (!table.columns && !table.headers) throw records::ValueError("columns or headers is required.");
  });
}

void SlideElementChartSeriesInput::describe(records::Describe<SlideElementChartSeriesInput>& d) {
  d.name("SlideElementChartSeriesInput");
  // The normalizer has to run on the raw object: once keys are matched, a series written with
  // "data" would already lack its required "values".
  openai_strict_schema_model(d, &normalize_chart_series_input);
  d.field("name", &SlideElementChartSeriesInput::name).min_length(1).max_length(200);
  d.field("values", &SlideElementChartSeriesInput::values)
      .min_length(1)
      .max_length(100)
      .description("One number per category.");
}

void SlideElementChartInput::describe(records::Describe<SlideElementChartInput>& d) {
  using T = SlideElementChartInput;
  d.name("SlideElementChartInput");
  openai_strict_schema_model(d);
  d.field("chart_type", &T::chart_type).alias("chartType");
  // An empty title is accepted and differs from null, whereas the colour strings below need at
  // least one character.
  d.field("title", &T::title).min_length(0).max_length(500);
  d.field("title_color", &T::title_color).alias("titleColor").min_length(1).max_length(32);
  d.field("legend_color", &T::legend_color).alias("legendColor").min_length(1).max_length(32);
  d.field("categories", &T::categories).min_length(1).max_length(100).description("Category labels, one per value.");
  d.field("series", &T::series).min_length(1).max_length(20);
  // Null is meaningful here: it leaves the colouring to the theme, so a reader of this record
  // should not swap it for a fixed palette.
  d.field("colors", &T::colors)
      .min_length(1)
      .max_length(12)
      .description("Series colours when the user gave colours; null so that the theme's graph colours apply.");
  d.field("axis_color", &T::axis_color).alias("axisColor").min_length(1).max_length(32);
  d.field("grid_color", &T::grid_color).alias("gridColor").min_length(1).max_length(32);
  d.field("x_axis", &T::x_axis).alias("xAxis");
  d.field("y_axis", &T::y_axis).alias("yAxis");
  d.field("x_axis_grid", &T::x_axis_grid).alias("xAxisGrid");
  d.field("y_axis_grid", &T::y_axis_grid).alias("yAxisGrid");
  d.field("x_axis_title", &T::x_axis_title).alias("xAxisTitle").min_length(0).max_length(200);
  d.field("y_axis_title", &T::y_axis_title).alias("yAxisTitle").min_length(0).max_length(200);
  // Null hides the labels, unlike the usual patch reading in which null leaves a setting alone.
  d.field("data_labels", &T::data_labels).alias("dataLabels").description("Data label position; null hides the labels.");
  d.field("legend", &T::legend);
}

void SlideElementInfographicInput::describe(records::Describe<SlideElementInfographicInput>& d) {
  d.name("SlideElementInfographicInput");
  openai_strict_schema_model(d);
  // Free-form JSON with no bounds on its keys, since the fields depend on the kind of infographic.
  // It is meant as a partial update to merge, not a full replacement.
  d.field("data", &SlideElementInfographicInput::data)
      .description(
          "Partial nested data merged into the current data. Meters (progress_bar, gauge) use type, min_value, "
          "max_value and value; structural kinds use their catalog-native fields.");
  // At least two entries, because the first two have fixed roles: base, then highlight.
  d.field("colors", &SlideElementInfographicInput::colors)
      .min_length(2)
      .max_length(12)
      .description("Base and highlight colors, followed by optional extra colors.");
}

void SlideElementVectorCurveInput::describe(records::Describe<SlideElementVectorCurveInput>& d) {
  d.name("SlideElementVectorCurveInput");
  openai_strict_schema_model(d);
  d.field("type", &SlideElementVectorCurveInput::type);
  // Inclusive range, so both 0 and 1 are accepted.
  d.field("tension", &SlideElementVectorCurveInput::tension).ge(0).le(1);
  d.field("segments", &SlideElementVectorCurveInput::segments).ge(1).le(96);
}

void SlideElementVectorInput::describe(records::Describe<SlideElementVectorInput>& d) {
  using T = SlideElementVectorInput;
  d.name("SlideElementVectorInput");
  openai_strict_schema_model(d);
  d.field("shape", &T::shape);
  d.field("points", &T::points)
      .min_length(2)
      .max_length(200)
      .description("Replacement vector vertices in component-local canvas pixels.");
  d.field("closed", &T::closed).description("Whether the outline closes back to its first point.");
  d.field("curve", &T::curve).description("Smooth the outline through its points.");
  // The limits equal those of points, 2 to 200 entries, but each list is bounded on its own.
  d.field("corner_radii", &T::corner_radii).alias("cornerRadii").min_length(2).max_length(200);
  d.field("start_marker", &T::start_marker).alias("startMarker");
  d.field("end_marker", &T::end_marker).alias("endMarker");
}

}  // namespace qv::chat
