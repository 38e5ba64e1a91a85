#pragma once
// The visual-data pass's answer: which source regions are really a chart, an infographic, a
// table or a plain text list, and the structured content that replaces them. Every
// replacement names its primary source element by path; geometry replacements also give the
// bounds of the detected content and may consume further top-level elements.
#include <optional>
#include <string>
#include <vector>

#include "slides/style_records.hpp"
#include "template_creation/plan/visual_infographic_data.hpp"

namespace qv::template_creation {

namespace rec = qv::records;

// The common head of the chart, infographic and table replacements.
struct VisualReplacementGeometry {
  slides::Position position;
  slides::Size size;
  std::vector<SemanticElementPath> consumed_paths;
};

struct VisualChartReplacement : VisualReplacementGeometry {
  std::string kind = "chart";
  SemanticElementPath path;
  slides::ChartType chart_type{};
  std::optional<std::string> title;
  std::optional<HexColor> title_color, legend_color, text_color;
  std::vector<HexColor> colors;
  bool x_axis = false, y_axis = false;
  std::optional<std::string> x_axis_title, y_axis_title;
  std::optional<HexColor> axis_color;
  std::vector<std::string> categories;
  std::vector<slides::ChartSeries> series;
  std::optional<slides::DataLabelPosition> data_labels;
  bool legend = false;
  bool x_axis_grid = false, y_axis_grid = false;
  std::optional<HexColor> grid_color;
  std::optional<std::string> source;
  static void describe(rec::Describe<VisualChartReplacement>& d);
};

struct VisualInfographicReplacement : VisualReplacementGeometry {
  std::string kind = "infographic";
  SemanticElementPath path;
  VisualInfographicData data;
  std::vector<HexColor> colors;
  std::optional<HexColor> text_color;
  static void describe(rec::Describe<VisualInfographicReplacement>& d);
};

struct VisualTableCell {
  std::string text;
  std::optional<slides::Fill> color;
  std::optional<slides::Font> font;
  std::optional<slides::HorizontalAlignment> alignment;
  static void describe(rec::Describe<VisualTableCell>& d);
};

struct VisualTableReplacement : VisualReplacementGeometry {
  std::string kind = "table";
  SemanticElementPath path;
  std::vector<VisualTableCell> columns;            // the header row
  std::vector<std::vector<VisualTableCell>> rows;  // body rows
  static void describe(rec::Describe<VisualTableReplacement>& d);
};

// A text list keeps the bounds of its candidate, so it has no geometry of its own.
struct VisualTextListReplacement {
  std::string kind = "text-list";
  SemanticElementPath path;
  std::vector<SemanticElementPath> consumed_paths;
  TextChoice<"bullet", "number", "none"> marker;
  std::optional<slides::Font> font;
  slides::Number gap;
  slides::Number marker_gap;
  std::vector<ItemText> items;
  static void describe(rec::Describe<VisualTextListReplacement>& d);
};

using VisualDataReplacement = rec::TaggedUnion<"kind", VisualChartReplacement, VisualInfographicReplacement,
                                               VisualTableReplacement, VisualTextListReplacement>;

// The primary path of any replacement, and its consumed paths.
const SemanticElementPath& replacement_path(const VisualDataReplacement& replacement);
const std::vector<SemanticElementPath>& replacement_consumed_paths(const VisualDataReplacement& replacement);

struct VisualDataReplacementPlan {
  std::vector<VisualDataReplacement> replacements;
  static void describe(rec::Describe<VisualDataReplacementPlan>& d);
};

}  // namespace qv::template_creation
