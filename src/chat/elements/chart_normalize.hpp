#pragma once
// The one stored form of a chart element, whoever wrote it (chart updates, inserted components,
// the chat's content fill, argument repair): a supported type, numeric series of equal length,
// one category per value, resolved colours, display rows for renderers that read the older
// single-series form, axis and grid colours and default switches. Everything edits the element
// in place; only a chart whose shape cannot be drawn fails, with a message for the model.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/json_fwd.hpp"

namespace qv::chat {

inline constexpr size_t MAX_CHART_SERIES = 20;
inline constexpr size_t MAX_CHART_SERIES_VALUES = 100;
inline constexpr size_t MAX_LEGACY_CHART_ROWS = 100;
inline constexpr size_t MAX_CHART_COLORS = 12;
inline constexpr size_t MAX_CHART_DISPLAY_ROWS = 8;

struct ChartSeries {
  std::string name;
  std::vector<Json> values;  // chart numbers
};

struct LegacyChartRow {
  std::string label;
  Json value;  // a chart number
  std::optional<std::string> color;
};

// The series of a `series` value: at most 20, each with its first 100 values that are numbers;
// series left without numbers are dropped. `fallback_name` names an unnamed first series.
std::vector<ChartSeries> normalize_chart_series(const Json* series, const std::string& fallback_name);
// The rows of an older `data` list: plain numbers, or objects with value/data/y and a label.
std::vector<LegacyChartRow> normalize_legacy_chart_data(const Json* data);

// Normalises one chart element against the deck theme (any JSON; null for none). Throws
// ModelFacingError "Pie and donut charts support exactly one series." or "Each chart series must
// match the category count.".
void normalize_chart_element(Json& element, const Json& theme);
// Normalises every object of type "chart" below `node`, at any depth.
void normalize_chart_tree(Json& node, const Json& theme);
// Writes the chart keys of `chart` into the element, then normalises it; keys the update does
// not name keep their stored values.
void apply_chart_content_update(Json& element, const Json& chart, const Json& theme);
// Whether the element yields a series from `series` or a row from `data`.
bool chart_element_has_explicit_data(const Json& element);

}  // namespace qv::chat
