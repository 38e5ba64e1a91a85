/*
 * Turns a chart element, however it was written, into one stored form in which type, series,
 * categories, colours and display rows fit together. Series and older `data` rows are read into
 * plain structures first; categories are then sized to the longest series, the shape is checked,
 * and colours are chosen from the resulting counts. Only then are the results written back, with
 * `data` rebuilt from the first series. Content updates and whole trees pass through the same
 * normalisation, so its rules hold for them as well.
 */
#include "chat/elements/chart_normalize.hpp"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "chat/elements/chart_values.hpp"
#include "chat/elements/json_values.hpp"
#include "chat/model_facing_error.hpp"
#include "util/utf8.hpp"

namespace qv::chat {

namespace {

// The only keys an update may set. `data` is not among them, because normalisation rebuilds those
// rows from the series.
constexpr std::array<std::string_view, 17> kChartUpdateKeys{
    "chart_type", "title",       "title_color", "legend_color", "categories", "series",
    "colors",     "axis_color",  "grid_color",  "x_axis_title", "y_axis_title", "x_axis",
    "y_axis",     "x_axis_grid", "y_axis_grid", "data_labels",  "legend"};

bool is_round_chart(const std::string& type) { return type == "pie" || type == "donut"; }

std::string series_fallback_name(const Json& element) {
  const Json* title = member(element, "title");
  if (is_truthy(title))
    if (auto text = plain_text(*title)) return *text;
  return "Series 1";
}

std::vector<std::string> chart_categories(const Json& element, const std::vector<LegacyChartRow>& rows,
                                          size_t longest_series) {
  // An entry without plain text stays as nullopt rather than being dropped, so later labels keep
  // their positions.
  std::vector<std::optional<std::string>> source;
  const Json* stored = member(element, "categories");
  if (stored && stored->is_array() && !stored->empty()) {
    for (const auto& entry : *stored) source.push_back(plain_text(entry));
  } else if (!is_truthy(stored)) {
    for (const auto& row : rows) source.push_back(row.label);
  }
  // At least one category, and enough for the longest series: ["Q1", ""] with three values becomes
  // "Q1", "Item 2", "Item 3".
  const size_t count = std::max({size_t{1}, longest_series, source.size()});
  std::vector<std::string> out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    std::string text = i < source.size() && source[i] ? util::utf8::strip(*source[i]) : std::string();
    out.push_back(text.empty() ? "Item " + std::to_string(i + 1) : std::move(text));
  }
  return out;
}

// The category count is never below the longest series, so what is refused here is a series that
// is too short: two values against three categories. Surplus values have already lengthened the
// categories instead.
void validate_chart_shape(const std::string& type, const std::vector<ChartSeries>& series, size_t category_count) {
  if (is_round_chart(type) && series.size() > 1) refuse("Pie and donut charts support exactly one series.");
  for (const auto& s : series)
    if (s.values.size() != category_count) refuse("Each chart series must match the category count.");
}

void pad_chart_values(std::vector<ChartSeries>& series, size_t count) {
  for (auto& s : series) s.values.resize(count, Json(0));
}

// With explicit colours the list grows to cover them all; theme and default colours only fill
// the slots the chart needs.
std::vector<std::string> resolve_chart_colors(const Json& element, const Json& theme, size_t target) {
  std::vector<std::string> source = read_chart_colors(member(element, "colors"));
  size_t count = std::max<size_t>(1, target);
  if (!source.empty()) {
    count = std::max(count, source.size());
  } else {
    source = theme_chart_palette(theme);
    if (source.empty()) {
      const Json* color = member(element, "color");
      // Without explicit or theme colours, the element's single `color` is tried before the
      // default, so `source` holds at least one entry when the loop below takes the remainder by
      // its size.
      auto own = color ? normalize_chart_color(*color) : std::nullopt;
      source.push_back(own ? *own : std::string(DEFAULT_CHART_COLOR));
    }
  }
  count = std::min(count, MAX_CHART_COLORS);
  std::vector<std::string> out;
  out.reserve(count);
  // Repeats the list as needed: two colours for five slots give a, b, a, b, a.
  for (size_t i = 0; i < count; ++i) out.push_back(source[i % source.size()]);
  return out;
}

// Builds the rows from the first series alone; further series show up only in `series`. `colors`
// must not be empty, since both the remainder and front() rely on it.
Json chart_data_from_series(const std::vector<ChartSeries>& series, const std::vector<std::string>& categories,
                            const std::vector<std::string>& colors, bool cycle_colors) {
  const std::vector<Json> empty;
  const std::vector<Json>& values = series.empty() ? empty : series.front().values;
  const size_t count = std::min(MAX_CHART_DISPLAY_ROWS, std::max({categories.size(), values.size(), size_t{1}}));
  Json rows = Json::array();
  for (size_t i = 0; i < count; ++i) {
    std::optional<Json> value = i < values.size() ? chart_number(values[i]) : std::nullopt;
    // With `cycle_colors` each row has its own colour; otherwise the colours belong to series, and
    // the rows all carry the first one.
    rows.push_back({{"label", i < categories.size() ? categories[i] : "Item " + std::to_string(i + 1)},
                    {"value", value ? *value : Json(0)},
                    {"color", cycle_colors ? colors[i % colors.size()] : colors.front()}});
  }
  return rows;
}

// The element's own colour when it holds one, else the first theme colour among `theme_keys`
// that is valid, else the default.
std::string chart_line_color(const Json& element, std::string_view key, const Json& theme,
                             std::initializer_list<std::string_view> theme_keys, std::string_view fallback) {
  if (const Json* own = member(element, key))
    if (auto c = normalize_chart_color(*own)) return *c;
  if (const Json* colors = theme_colors(theme))
    for (auto theme_key : theme_keys)
      if (const Json* v = member(*colors, theme_key))
        if (auto c = normalize_chart_color(*v)) return *c;
  return std::string(fallback);
}

void set_default(Json& element, const char* key, bool value) {
  // Tests for the key and not its value, so an explicit false or null is kept.
  if (!element.contains(key)) element[key] = value;
}

}  // namespace

std::vector<ChartSeries> normalize_chart_series(const Json* series, const std::string& fallback_name) {
  std::vector<ChartSeries> out;
  if (!series || !series->is_array()) return out;
  // The limit counts input entries, including those skipped below, so entries past it do not fill
  // the gaps.
  const size_t limit = std::min(series->size(), MAX_CHART_SERIES);
  for (size_t k = 0; k < limit; ++k) {
    const Json& entry = (*series)[k];
    const Json* raw = nullptr;
    std::string name;
    if (entry.is_object()) {
      // `data` is consulted only when `values` is not an array; an empty `values` array still
      // wins, and the series is then dropped for lack of numbers.
      if (const Json* v = member(entry, "values"); v && v->is_array()) raw = v;
      else if (const Json* d = member(entry, "data"); d && d->is_array()) raw = d;
      else continue;
      if (const Json* n = member(entry, "name"); is_non_blank_text(n)) name = util::utf8::strip(n->get<std::string>());
    } else if (entry.is_array()) {
      raw = &entry;
    } else {
      continue;
    }
    // Names follow the input position, not the output: if the first entry is skipped, an unnamed
    // second one is still "Series 2".
    if (name.empty()) name = k == 0 ? fallback_name : "Series " + std::to_string(k + 1);
    ChartSeries s{std::move(name), {}};
    const size_t value_limit = std::min(raw->size(), MAX_CHART_SERIES_VALUES);
    for (size_t i = 0; i < value_limit; ++i)
      if (auto n = chart_number((*raw)[i])) s.values.push_back(std::move(*n));
    if (!s.values.empty()) out.push_back(std::move(s));
  }
  return out;
}

std::vector<LegacyChartRow> normalize_legacy_chart_data(const Json* data) {
  std::vector<LegacyChartRow> out;
  if (!data || !data->is_array()) return out;
  const size_t limit = std::min(data->size(), MAX_LEGACY_CHART_ROWS);
  for (size_t i = 0; i < limit; ++i) {
    const Json& entry = (*data)[i];
    // A bare number becomes a row with an empty label, which chart_categories later turns into
    // "Item n".
    if (auto n = chart_number(entry)) {
      out.push_back({"", std::move(*n), std::nullopt});
      continue;
    }
    if (!entry.is_object()) continue;
    auto value = first_chart_number(entry, {"value", "data", "y"});
    // A row without a number is dropped along with its label and colour.
    if (!value) continue;
    LegacyChartRow row{first_chart_label(entry, {"label", "name", "category", "x"}).value_or(""), std::move(*value),
                       std::nullopt};
    // An unreadable colour becomes nullopt and the row is kept.
    if (const Json* c = member(entry, "color")) row.color = normalize_chart_color(*c);
    out.push_back(std::move(row));
  }
  return out;
}

void normalize_chart_element(Json& element, const Json& theme) {
  if (!element.is_object()) return;
  element.erase("data_labels_color");
  element.erase("dataLabelsColor");
  element.erase("grid");
  if (!element.contains("title_color") && element.contains("titleColor")) element["title_color"] = element["titleColor"];
  if (!element.contains("legend_color") && element.contains("legendColor"))
    element["legend_color"] = element["legendColor"];

  // The type is settled first, because the series limit, the number of colours and the axis
  // defaults all depend on it.
  const std::string type = normalize_chart_type(member(element, "chart_type"));
  element["chart_type"] = type;

  const std::string fallback_name = series_fallback_name(element);
  // The old rows serve three ends: values when there is no usable series, labels when there are no
  // categories, and colours when `colors` has none. They are read here because `data` is
  // overwritten further down.
  const auto rows = normalize_legacy_chart_data(member(element, "data"));
  auto series = normalize_chart_series(member(element, "series"), fallback_name);
  // Rows {"label": "A", "value": 3} and {"label": "B", "value": 5} become one series [3, 5], and
  // the labels reach the categories through chart_categories.
  if (series.empty() && !rows.empty()) {
    ChartSeries s{fallback_name, {}};
    for (const auto& row : rows) s.values.push_back(row.value);
    series.push_back(std::move(s));
  }
  if (series.empty()) series.push_back({"Series 1", {Json(0)}});

  size_t longest = 0;
  for (const auto& s : series) longest = std::max(longest, s.values.size());
  const auto categories = chart_categories(element, rows, longest);
  validate_chart_shape(type, series, categories.size());
  pad_chart_values(series, categories.size());

  // Row colours are stored as `colors` before the colours are resolved, so they count as explicit
  // and come ahead of the theme.
  if (read_chart_colors(member(element, "colors")).empty()) {
    Json row_colors = Json::array();
    for (const auto& row : rows)
      if (row.color) row_colors.push_back(*row.color);
    if (!row_colors.empty()) element["colors"] = std::move(row_colors);
  }
  const bool round = is_round_chart(type);
  // Several series get one colour each; a single series or a round chart gets one per category. A
  // bar chart of 3 series and 4 categories needs 3 colours, a pie of 4 categories needs 4.
  const size_t target = !round && series.size() > 1 ? series.size() : categories.size();
  const auto colors = resolve_chart_colors(element, theme, target);

  element["colors"] = colors;
  element["color"] = colors.front();
  element["categories"] = categories;
  Json series_json = Json::array();
  for (const auto& s : series) series_json.push_back({{"name", s.name}, {"values", s.values}});
  element["series"] = std::move(series_json);
  // The rows cycle colours in exactly the cases where the target above was the category count.
  element["data"] = chart_data_from_series(series, categories, colors, round || series.size() == 1);

  element["axis_color"] =
      chart_line_color(element, "axis_color", theme, {"background_text", "primary"}, DEFAULT_CHART_AXIS_COLOR);
  element["grid_color"] = chart_line_color(element, "grid_color", theme, {"stroke", "card"}, DEFAULT_CHART_GRID_COLOR);
  for (const char* key : {"title_color", "legend_color"})
    if (const Json* v = member(element, key))
      if (auto c = normalize_chart_color(*v)) element[key] = *c;

  // Radar and polar area charts start without axes but keep their grid, while pie and donut charts
  // start with neither. These defaults apply only to keys not set yet.
  const bool axes = !(round || type == "radar" || type == "polar_area");
  set_default(element, "x_axis", axes);
  set_default(element, "y_axis", axes);
  set_default(element, "x_axis_grid", !round);
  set_default(element, "y_axis_grid", !round);
  set_default(element, "legend", round || series.size() > 1);
  element["data_labels"] = normalize_chart_data_labels(member(element, "data_labels"));
}

// Visits every value of the tree, including those inside a chart that was just normalised. A
// refused chart is not handled here, so the refusal reaches the caller.
void normalize_chart_tree(Json& node, const Json& theme) {
  if (node.is_object()) {
    if (const Json* type = member(node, "type"); type && type->is_string() && *type == "chart")
      normalize_chart_element(node, theme);
    for (auto& [key, value] : node.items()) normalize_chart_tree(value, theme);
  } else if (node.is_array()) {
    for (auto& value : node) normalize_chart_tree(value, theme);
  }
}

// The raw values are copied in before the check, so a refused shape leaves the element already
// changed. An update that is not an object still normalises the element.
void apply_chart_content_update(Json& element, const Json& chart, const Json& theme) {
  if (chart.is_object())
    for (auto key : kChartUpdateKeys)
      if (const Json* v = member(chart, key)) element[std::string(key)] = *v;
  normalize_chart_element(element, theme);
}

// Uses the same readers as normalize_chart_element, so only data it would accept counts. It tells
// something only before normalisation, which always leaves a series behind, if need be a single 0.
bool chart_element_has_explicit_data(const Json& element) {
  return !normalize_chart_series(member(element, "series"), series_fallback_name(element)).empty() ||
         !normalize_legacy_chart_data(member(element, "data")).empty();
}

}  // namespace qv::chat
