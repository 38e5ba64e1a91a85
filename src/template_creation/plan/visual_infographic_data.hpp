#pragma once
// Infographic data as the visual-data pass describes a detected diagram: one of four shapes
// (a metric, a collection of items, a graph of linked nodes, a matrix), chosen by "type". The
// compiler maps each shape onto the infographic catalogue's own data.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "slides/infographic_records.hpp"
#include "template_creation/plan/plan_field_types.hpp"

namespace qv::template_creation {

namespace rec = qv::records;

// An item icon: an image URL or path, or an icon with its colour.
using VisualInfographicIconValue = std::variant<std::string, slides::InfographicIcon>;

struct VisualInfographicItem {
  std::optional<VisualInfographicIconValue> icon;
  std::optional<std::string> heading, description, focus;
  std::optional<slides::Number> value;  // 0 to 100
  static void describe(rec::Describe<VisualInfographicItem>& d);
};

struct VisualMetricInfographicData {
  std::string type = "metric";
  TextChoice<"progress_bar", "gauge"> variant;
  slides::Number min_value, max_value, value;
  static void describe(rec::Describe<VisualMetricInfographicData>& d);
};

using CollectionInfographicVariant =
    TextChoice<"timeline", "roadmap", "milestone_timeline", "staircase", "supply_chain", "stair_step_blocks",
               "maturity_model", "pillar_framework", "transformation_hub", "diagonal_circles", "chevron_process",
               "radial_cycle", "conversion_funnel", "vertical_funnel", "pyramid", "segmented_wheel", "customer_journey",
               "before_after">;

struct VisualCollectionInfographicData {
  std::string type = "collection";
  CollectionInfographicVariant variant;
  std::vector<VisualInfographicItem> items;
  std::optional<std::string> title, center_label, center_image, before_label, after_label;
  static void describe(rec::Describe<VisualCollectionInfographicData>& d);
};

struct VisualGraphInfographicNode {
  std::string id;
  std::optional<std::string> parent_id;  // null marks a root
  std::optional<VisualInfographicIconValue> icon;
  std::optional<std::string> heading, description;
  static void describe(rec::Describe<VisualGraphInfographicNode>& d);
};

struct VisualGraphInfographicData {
  std::string type = "graph";
  TextChoice<"org_chart", "decision_tree", "mind_map"> variant;
  std::vector<VisualGraphInfographicNode> items;  // flat nodes linked by parent_id
  static void describe(rec::Describe<VisualGraphInfographicData>& d);
};

struct VisualMatrixPosition {
  long long column = 0;
  slides::Number offset = 0;  // share of the column, 0 to 1
  static void describe(rec::Describe<VisualMatrixPosition>& d);
};

struct VisualMatrixSpan {
  std::string name;
  VisualMatrixPosition start, end;
  static void describe(rec::Describe<VisualMatrixSpan>& d);
};

struct VisualMatrixRow {
  std::string label;
  std::vector<VisualMatrixSpan> items;
  static void describe(rec::Describe<VisualMatrixRow>& d);
};

struct VisualMatrixItem {
  std::optional<VisualInfographicIconValue> icon;
  std::optional<std::string> heading, description, focus;
  std::optional<std::vector<std::string>> values;
  static void describe(rec::Describe<VisualMatrixItem>& d);
};

struct VisualMatrixInfographicData {
  std::string type = "matrix";
  TextChoice<"gantt", "risk_matrix", "impact_effort_matrix", "comparison_matrix"> variant;
  std::vector<VisualMatrixItem> items;
  std::optional<std::vector<std::string>> criteria, columns;
  std::optional<std::vector<VisualMatrixRow>> rows;
  std::optional<std::string> center_label, x_axis_label, y_axis_label, low_label, high_label;
  static void describe(rec::Describe<VisualMatrixInfographicData>& d);
};

using VisualInfographicData = rec::TaggedUnion<"type", VisualMetricInfographicData, VisualCollectionInfographicData,
                                               VisualGraphInfographicData, VisualMatrixInfographicData>;

}  // namespace qv::template_creation
