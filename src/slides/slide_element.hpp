#pragma once
// The slide elements: eleven records chosen by "type" (the union SlideElement). Containers,
// flexes, grids and groups nest further elements. Positions inside a component are relative
// to it; a child's position is relative to its parent element's box.
#include <optional>
#include <string>
#include <vector>

#include "records/record.hpp"
#include "slides/icon_weight.hpp"
#include "slides/infographic_records.hpp"
#include "slides/style_records.hpp"
#include "slides/text_run_records.hpp"

namespace qv::slides {

struct SlideElement;  // the union, below
using ElementBox = rec::Box<SlideElement>;

struct Text : Geometry {
  std::string type = "text";
  std::optional<Font> font;  // the element's default font
  std::optional<Alignment> alignment;
  std::optional<Fill> fill;      // box background
  std::optional<Stroke> stroke;  // box border
  std::optional<Shadow> shadow;
  TextRuns runs;
  bool decorative = false;
  std::string name;
  long long max_length = 0, min_length = 0;
  static void describe(rec::Describe<Text>& d);
};

struct Container : Geometry {
  std::string type = "container";
  std::optional<Alignment> alignment;
  std::optional<Fill> fill;
  std::optional<Stroke> stroke;
  std::optional<BorderRadius> border_radius;
  std::optional<Shadow> shadow;
  std::optional<Padding> padding;
  std::optional<ElementBox> child;
  static void describe(rec::Describe<Container>& d);
};

struct Image : Geometry {
  std::string type = "image";
  std::optional<Number> opacity;
  std::string data;  // http(s) URL, /static/... or /app_data/... path, data: or blob: URI
  std::optional<ImageFit> fit;
  std::optional<Number> focus_x, focus_y, crop_scale;
  std::optional<BorderRadius> border_radius;
  std::optional<std::string> clip_path;
  std::optional<std::string> color;  // the visible foreground colour of an icon
  bool decorative = false;
  std::string name;
  std::optional<std::string> prompt;  // the prompt or query that produced `data`
  bool is_icon = false;
  std::optional<IconType> icon_type;
  static void describe(rec::Describe<Image>& d);
};

struct TextList : Geometry {
  std::string type = "text-list";
  std::optional<Font> font;
  std::optional<Marker> marker;
  std::optional<Number> gap;         // vertical gap between items
  std::optional<Number> marker_gap;  // between a marker and its text
  std::vector<TextRuns> items;
  bool decorative = false;
  std::string name;
  long long max_items = 0, min_items = 0, max_item_length = 0, min_item_length = 0;
  static void describe(rec::Describe<TextList>& d);
};

struct TableCellBorders {
  std::optional<Stroke> top, right, bottom, left;
  static void describe(rec::Describe<TableCellBorders>& d);
};

struct TableCell {
  std::optional<Fill> color;  // cell background
  std::optional<Font> font;
  std::optional<HorizontalAlignment> alignment;
  std::optional<TableCellBorders> borders;
  TextRuns runs;
  static void describe(rec::Describe<TableCell>& d);
};

struct Table : Geometry {
  std::string type = "table";
  std::vector<TableCell> columns;            // the header row
  std::vector<std::vector<TableCell>> rows;  // body rows
  bool decorative = false;
  std::string name;
  long long max_columns = 0, min_columns = 0, max_rows = 0, min_rows = 0;
  static void describe(rec::Describe<Table>& d);
};

struct VectorCurve {
  std::string type = "smooth";
  std::optional<Number> tension;        // 0 to 1
  std::optional<long long> segments = 16;  // 1 to 96; null is accepted
  static void describe(rec::Describe<VectorCurve>& d);
};

// Lines, rectangles, ellipses and polygons: a path through points in the parent's coordinates.
struct Vector {
  std::string type = "vector";
  std::optional<std::string> name;
  std::optional<VectorShape> shape;
  std::vector<Position> points;  // at least two
  std::optional<bool> closed;
  std::optional<VectorCurve> curve;
  std::optional<std::vector<NonNegativeNumber>> corner_radii;  // one per point
  std::optional<VectorMarker> start_marker, end_marker;
  std::optional<Number> rotation;
  std::optional<bool> flip_h, flip_v;
  std::optional<Number> opacity;
  std::optional<Fill> fill;
  std::optional<Stroke> stroke;
  std::optional<Shadow> shadow;
  static void describe(rec::Describe<Vector>& d);
};

struct Chart : Geometry {
  std::string type = "chart";
  ChartType chart_type{};
  std::optional<std::string> title, title_color, legend_color, text_color;
  std::optional<std::vector<std::string>> colors;
  std::optional<bool> x_axis, y_axis;
  std::optional<std::string> x_axis_title, y_axis_title, axis_color;
  std::optional<std::vector<std::string>> categories;
  std::optional<std::vector<ChartSeries>> series;
  std::optional<DataLabelPosition> data_labels;
  std::optional<bool> legend;
  std::optional<LegendPosition> legend_position;
  std::optional<bool> x_axis_grid, y_axis_grid;
  std::optional<std::string> grid_color, source;
  bool decorative = false;
  std::string name;
  static void describe(rec::Describe<Chart>& d);
};

struct Infographic : Geometry {
  std::string type = "infographic";
  InfographicData data;
  std::vector<std::string> colors;
  std::optional<std::string> text_color;
  bool decorative = false;
  std::string name;
  static void describe(rec::Describe<Infographic>& d);
};

struct Flex : Geometry {
  std::string type = "flex";
  FlexDirection direction{};
  std::optional<bool> wrap;
  std::optional<LayoutAlignment> align_items, justify_content;
  std::optional<Number> gap, column_gap, row_gap;
  std::vector<ElementBox> children;
  std::string name;
  long long max_children = 0, min_children = 0;
  static void describe(rec::Describe<Flex>& d);
};

struct Grid : Geometry {
  std::string type = "grid";
  long long columns = 0;  // cells per row
  std::optional<long long> rows;
  std::optional<Number> gap, column_gap, row_gap;
  std::optional<LayoutAlignment> align_items, justify_items;
  std::vector<ElementBox> children;
  std::string name;
  long long max_children = 0, min_children = 0;
  static void describe(rec::Describe<Grid>& d);
};

struct Group : Geometry {
  std::string type = "group";
  std::vector<ElementBox> children;  // each placed by its own position
  std::string name;
  static void describe(rec::Describe<Group>& d);
};

using SlideElementUnion =
    rec::TaggedUnion<"type", Text, Container, Image, TextList, Table, Vector, Chart, Infographic, Flex, Grid, Group>;

struct SlideElement : SlideElementUnion {
  using SlideElementUnion::SlideElementUnion;
  SlideElement(SlideElementUnion u) : SlideElementUnion(std::move(u)) {}
  std::string_view type() const;
};

// The `type` texts of the union's members, in its order.
inline constexpr std::array<std::string_view, 11> SLIDE_ELEMENT_TYPES{
    "text", "container", "image", "text-list", "table", "vector", "chart", "infographic", "flex", "grid", "group"};

}  // namespace qv::slides

namespace qv::records {
template <>
struct Codec<slides::SlideElement> {
  static std::optional<slides::SlideElement> parse(const Json& in, Ctx& ctx);
  static Json dump(const slides::SlideElement& v, const DumpOptions& o);
  static Json schema(SchemaGen& gen);
};
}  // namespace qv::records
