/*
 * Turns a loosely written element update into its strict record. The folding works on raw JSON and
 * moves flat style and chart keys into nested groups; the record then checks the result field by
 * field. Folding has to come first, because the strict model refuses unknown keys and would reject
 * the flat ones. What the folding cannot place stays at the top level and is refused there.
 */
#include "chat/tool_args/update_element_args.hpp"

#include <initializer_list>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "chat/tool_args/strict_schema_model.hpp"

namespace qv::chat {

namespace {

using KeyMoves = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// Both spellings are listed because these keys move into chart unchanged, with no renaming. None
// of them is a field of UpdateSlideElementInput; a key added here that is also such a field would
// be taken away from it. That is why colors is listed but color is not.
constexpr std::string_view kFlatChartKeys[] = {
    "axisColor",  "axis_color", "categories",  "chartType",    "chart_type",  "colors",      "dataLabels",
    "data_labels", "gridColor", "grid_color",  "legend",       "legendColor", "legend_color", "series",
    "title",      "titleColor", "title_color", "xAxis",        "xAxisGrid",   "xAxisTitle",  "x_axis",
    "x_axis_grid", "x_axis_title", "yAxis",    "yAxisGrid",    "yAxisTitle",  "y_axis",      "y_axis_grid",
    "y_axis_title"};

bool is_flat_chart_key(std::string_view key) {
  for (auto k : kFlatChartKeys)
    if (k == key) return true;
  return false;
}

// Moves each present source key of `payload` into the object under `group_key` while its target
// is not set there; the group is written back only when it ends up non-empty.
void fold_into(Json& payload, const char* group_key, KeyMoves moves) {
  const auto given = payload.find(group_key);
  // Works on a copy of the group. A group that is null or not an object starts empty, so font:
  // null with fontSize: 12 gives font {"size": 12}.
  Json group = given != payload.end() && given->is_object() ? *given : Json::object();
  bool moved = false;
  for (const auto& [source, target] : moves) {
    auto it = payload.find(source);
    // Earlier pairs win, so the order of a list is its precedence. With fontFamily and fontName
    // both given, fontFamily becomes family and fontName stays behind to be refused. A target that
    // is present with a null value also counts as set.
    if (it == payload.end() || group.contains(target)) continue;
    group[std::string(target)] = std::move(*it);
    payload.erase(it);
    moved = true;
  }
  // With nothing moved the payload keeps its group exactly as given, so a group of the wrong type
  // still reaches the field checks.
  if (moved && !group.empty()) payload[group_key] = std::move(group);
}

}  // namespace

Json fold_update_element_payload(const Json& input) {
  if (!input.is_object()) return input;
  Json out = input;

  // A chart key that is present, even as null, turns this step off, and flat chart keys beside it
  // then stay at the top level.
  if (!out.contains("chart")) {
    Json chart = Json::object();
    // erase returns the next position, so the iterator is advanced only when the key is kept. For
    // example, chartType and title leave the top level and become chart {"chartType": ...,
    // "title": ...}.
    for (auto it = out.begin(); it != out.end();) {
      if (is_flat_chart_key(it.key())) {
        chart[it.key()] = std::move(it.value());
        it = out.erase(it);
      } else {
        ++it;
      }
    }
    // Added after the loop so that the object does not grow while it is being walked. An empty
    // chart is not added; the null fill then supplies null, which means no chart update.
    if (!chart.empty()) out["chart"] = std::move(chart);
  }

  // Some pairs keep their name and only change level: fontSize: 18 with bold: true becomes font
  // {"size": 18, "bold": true}.
  fold_into(out, "font",
            {{"fontFamily", "family"},
             {"font_family", "family"},
             {"fontName", "family"},
             {"font_name", "family"},
             {"fontSize", "size"},
             {"font_size", "size"},
             {"fontColor", "color"},
             {"font_color", "color"},
             {"textColor", "color"},
             {"text_color", "color"},
             {"bold", "bold"},
             {"italic", "italic"},
             {"underline", "underline"},
             {"wrap", "wrap"},
             {"lineHeight", "lineHeight"},
             {"line_height", "lineHeight"},
             {"letterSpacing", "letterSpacing"},
             {"letter_spacing", "letterSpacing"}});
  fold_into(out, "alignment",
            {{"align", "horizontal"},
             {"textAlign", "horizontal"},
             {"text_align", "horizontal"},
             {"horizontalAlign", "horizontal"},
             {"horizontal_align", "horizontal"},
             {"horizontalAlignment", "horizontal"},
             {"verticalAlign", "vertical"},
             {"vertical_align", "vertical"},
             {"verticalAlignment", "vertical"}});
  // Plain color and opacity are left out on purpose: they are fields of the record itself, so
  // opacity stays the element's own while fillOpacity becomes fill.opacity.
  fold_into(out, "fill",
            {{"fillColor", "color"},
             {"fill_color", "color"},
             {"backgroundColor", "color"},
             {"background_color", "color"},
             {"fillOpacity", "opacity"},
             {"fill_opacity", "opacity"}});
  // The stroke names stand before the border names, so strokeWidth: 2 with borderWidth: 4 gives
  // width 2 and leaves borderWidth over.
  fold_into(out, "stroke",
            {{"strokeColor", "color"},
             {"stroke_color", "color"},
             {"borderColor", "color"},
             {"border_color", "color"},
             {"strokeWidth", "width"},
             {"stroke_width", "width"},
             {"borderWidth", "width"},
             {"border_width", "width"},
             {"strokeOpacity", "opacity"},
             {"stroke_opacity", "opacity"}});
  return out;
}

void UpdateSlideElementInput::describe(records::Describe<UpdateSlideElementInput>& d) {
  using T = UpdateSlideElementInput;
  d.name("UpdateSlideElementInput");
  // The folding is passed as the normaliser so that it runs before the null fill. After the fill,
  // chart would be present as null and the flat chart keys would no longer be folded.
  openai_strict_schema_model(d, &fold_update_element_payload);
  d.field("index", &T::index).ge(0).le(1000).description("Zero-based slide index.");
  d.field("element_path", &T::element_path)
      .alias("elementPath")
      .min_length(1)
      .max_length(500)
      .description("Element path returned by getSlideAtIndex, for example components[0].elements[1].children[0].");
  // An empty text is accepted and stays distinct from null, which stands for no text given.
  d.field("text", &T::text)
      .min_length(0)
      .max_length(20000)
      .description("Replacement text for a text element or replacement image/icon data.");
  d.field("items", &T::items).min_length(1).max_length(100).description("Replacement item text for a text-list element.");
  d.field("table_cell", &T::table_cell).alias("tableCell").description("A single table header/body cell update.");
  d.field("chart", &T::chart)
      .description(
          "Chart update in the chart model: chartType, title, categories, series values, colors, axes, data labels "
          "and legend.");
  d.field("vector", &T::vector)
      .description(
          "Vector update by shape, points, closed, smooth curve, cornerRadii and optional start and end markers. Use "
          "position and size for ordinary moves and resizes.");
  d.field("infographic", &T::infographic).description("Infographic update using catalog-native nested data and ordered colors.");
  d.field("table", &T::table).description("Whole table update with columns/headers and rows.");
  // Two characters is the length of {}, the shortest JSON object. Only the length is checked here;
  // the text is not parsed by this record.
  d.field("element", &T::element)
      .min_length(2)
      .max_length(120000)
      .description(
          "Optional JSON-serialized element patch for toolbar-style properties such as fill, stroke, font, "
          "alignment, opacity, crop, border_radius, padding, shadow and line dash. Chart, vector and infographic "
          "data belong in their own fields. Object values are merged into the current element.");
  d.field("font", &T::font)
      .description(
          "Toolbar font patch. For text, text-list and table elements it updates the element font and the existing "
          "text runs.");
  d.field("alignment", &T::alignment).description("Toolbar-style text alignment patch for text elements.");
  d.field("fill", &T::fill).description("Toolbar-style fill/background patch for elements that support fill.");
  d.field("stroke", &T::stroke).description("Toolbar-style stroke/border/line patch.");
  d.field("color", &T::color)
      .min_length(1)
      .max_length(64)
      .description(
          "Convenience colour: the font colour of text, text-list and table elements, the colour of icons and "
          "images, the fill of closed vectors and the stroke of open ones, the highlight colour of infographics.");
  d.field("opacity", &T::opacity).ge(0).le(1).description("Toolbar-style element opacity patch.");
  d.field("position", &T::position).description("Optional element position update for move requests.");
  d.field("size", &T::size).description("Optional element size update for resize/shrink/grow requests.");
}

}  // namespace qv::chat
