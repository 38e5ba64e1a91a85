/*
 * Declares how slide elements map to and from JSON. Each describe function registers a record's
 * name, then binds JSON field names to members together with defaults, limits and fixed type
 * texts. Elements with a box start from describe_geometry, and several share a helper for their
 * decorative and name fields. Chart adds two hooks: one rewrites the raw data_labels value, the
 * other applies rules that span fields. SlideElement wraps the union of element types, and its
 * codec hands parsing, dumping and schema to the union's codec, so the wrapper adds no level of
 * its own to the JSON.
 */
#include "slides/slide_element.hpp"

#include "util/utf8.hpp"

namespace qv::slides {

namespace {

// Elements whose content is generated carry these three after their own fields.
template <class T>
void describe_decorative_and_name(rec::Describe<T>& d) {
  // T must have both members, so only element types that declare `decorative` and `name` can use
  // this helper.
  d.field("decorative", &T::decorative);
  d.field("name", &T::name);
}

// true -> "top"; false -> no labels; " MID " -> "mid"; anything else is left for the
// enumeration to refuse.
Json data_labels_before(const Json& in) {
  // Turning false into null gives it the same meaning as leaving the field out, since data_labels
  // defaults to null.
  if (in.is_boolean()) return in.get<bool>() ? Json("top") : Json(nullptr);
  if (in.is_string()) {
    // Trimming and lower-casing apply to a copy. A text that matches none of the four words is
    // returned as it came in, with its case and spaces intact.
    std::string s = util::utf8::ascii_lower(util::utf8::strip(in.get_ref<const std::string&>()));
    if (s == "base" || s == "mid" || s == "top" || s == "outside") return Json(s);
  }
  return in;
}

}  // namespace

void Text::describe(rec::Describe<Text>& d) {
  d.name("Text");
  describe_geometry(d);
  // The literal ties this record to one type text. Each element record uses a different one, so a
  // new element needs a text not already taken.
  d.field("type", &Text::type).literal("text");
  d.field("font", &Text::font).default_null();
  d.field("alignment", &Text::alignment).default_null();
  d.field("fill", &Text::fill).default_null();
  d.field("stroke", &Text::stroke).default_null();
  d.field("shadow", &Text::shadow).default_null();
  // The runs and the two length limits get no null default here, unlike the styling fields above.
  d.field("runs", &Text::runs);
  describe_decorative_and_name(d);
  d.field("max_length", &Text::max_length);
  d.field("min_length", &Text::min_length);
}

void Container::describe(rec::Describe<Container>& d) {
  d.name("Container");
  describe_geometry(d);
  d.field("type", &Container::type).literal("container");
  d.field("alignment", &Container::alignment).default_null();
  d.field("fill", &Container::fill).default_null();
  d.field("stroke", &Container::stroke).default_null();
  d.field("border_radius", &Container::border_radius).default_null();
  d.field("shadow", &Container::shadow).default_null();
  d.field("padding", &Container::padding).default_null();
  // A container holds a single child rather than a list, and it registers neither `decorative` nor
  // `name`.
  d.field("child", &Container::child).default_null();
}

void Image::describe(rec::Describe<Image>& d) {
  d.name("Image");
  describe_geometry(d);
  d.field("type", &Image::type).literal("image");
  d.field("opacity", &Image::opacity).default_null();
  // `data` and `is_icon` are the fields of its own that get no null default here, whereas `prompt`
  // and `icon_type` may be left null.
  d.field("data", &Image::data);
  d.field("fit", &Image::fit).default_null();
  d.field("focus_x", &Image::focus_x).default_null();
  d.field("focus_y", &Image::focus_y).default_null();
  d.field("crop_scale", &Image::crop_scale).default_null();
  d.field("border_radius", &Image::border_radius).default_null();
  d.field("clip_path", &Image::clip_path).default_null();
  d.field("color", &Image::color).default_null();
  describe_decorative_and_name(d);
  d.field("prompt", &Image::prompt).default_null();
  d.field("is_icon", &Image::is_icon);
  d.field("icon_type", &Image::icon_type).default_null();
}

void TextList::describe(rec::Describe<TextList>& d) {
  d.name("TextList");
  describe_geometry(d);
  // The type text is hyphenated and differs from the record name "TextList"; stored JSON has to
  // use "text-list".
  d.field("type", &TextList::type).literal("text-list");
  d.field("font", &TextList::font).default_null();
  d.field("marker", &TextList::marker).default_null();
  d.field("gap", &TextList::gap).default_null();
  d.field("marker_gap", &TextList::marker_gap).default_null();
  d.field("items", &TextList::items);
  describe_decorative_and_name(d);
  // Two pairs of limits are kept apart: one for the number of items, one for the length of an
  // item.
  d.field("max_items", &TextList::max_items);
  d.field("min_items", &TextList::min_items);
  d.field("max_item_length", &TextList::max_item_length);
  d.field("min_item_length", &TextList::min_item_length);
}

void TableCellBorders::describe(rec::Describe<TableCellBorders>& d) {
  d.name("TableCellBorders");
  // Each side is bound on its own and defaults to null, so a cell can set just one border. With no
  // type text and no geometry, this record is a part of a cell and not an element.
  d.field("top", &TableCellBorders::top).default_null();
  d.field("right", &TableCellBorders::right).default_null();
  d.field("bottom", &TableCellBorders::bottom).default_null();
  d.field("left", &TableCellBorders::left).default_null();
}

void TableCell::describe(rec::Describe<TableCell>& d) {
  d.name("TableCell");
  d.field("color", &TableCell::color).default_null();
  d.field("font", &TableCell::font).default_null();
  d.field("alignment", &TableCell::alignment).default_null();
  d.field("borders", &TableCell::borders).default_null();
  // Only `runs` goes without a null default; colour, font, alignment and borders can all be left
  // out.
  d.field("runs", &TableCell::runs);
}

void Table::describe(rec::Describe<Table>& d) {
  d.name("Table");
  describe_geometry(d);
  d.field("type", &Table::type).literal("table");
  // Columns and rows are separate fields, each with its own maximum and minimum below.
  d.field("columns", &Table::columns);
  d.field("rows", &Table::rows);
  describe_decorative_and_name(d);
  d.field("max_columns", &Table::max_columns);
  d.field("min_columns", &Table::min_columns);
  d.field("max_rows", &Table::max_rows);
  d.field("min_rows", &Table::min_rows);
}

void VectorCurve::describe(rec::Describe<VectorCurve>& d) {
  d.name("VectorCurve");
  d.field("type", &VectorCurve::type).literal("smooth");
  // Both ends are allowed, so 0 and 1 pass and 1.2 is refused; null remains possible as the
  // default.
  d.field("tension", &VectorCurve::tension).default_null().ge(0).le(1);
  // An omitted value becomes 16 rather than null. The limits are inclusive: 1 and 96 pass, 0 and
  // 97 are refused.
  d.field("segments", &VectorCurve::segments).default_value(16).ge(1).le(96);
}

void Vector::describe(rec::Describe<Vector>& d) {
  d.name("Vector");
  // Unlike the other elements, a vector does not call describe_geometry; rotation, flips and
  // opacity are therefore bound by hand below, and its coordinates come from `points`.
  d.field("type", &Vector::type).literal("vector");
  // The name is bound here with a null default instead of through the shared helper, which would
  // also require a `decorative` member.
  d.field("name", &Vector::name).default_null();
  d.field("shape", &Vector::shape).default_null();
  // A single point is refused, as a line needs two ends.
  d.field("points", &Vector::points).min_length(2);
  d.field("closed", &Vector::closed).default_null();
  d.field("curve", &Vector::curve).default_null();
  d.field("corner_radii", &Vector::corner_radii).default_null();
  d.field("start_marker", &Vector::start_marker).default_null();
  d.field("end_marker", &Vector::end_marker).default_null();
  d.field("rotation", &Vector::rotation).default_null();
  d.field("flip_h", &Vector::flip_h).default_null();
  d.field("flip_v", &Vector::flip_v).default_null();
  d.field("opacity", &Vector::opacity).default_null();
  d.field("fill", &Vector::fill).default_null();
  d.field("stroke", &Vector::stroke).default_null();
  d.field("shadow", &Vector::shadow).default_null();
}

void Chart::describe(rec::Describe<Chart>& d) {
  d.name("Chart");
  describe_geometry(d);
  d.field("type", &Chart::type).literal("chart");
  d.field("chart_type", &Chart::chart_type);
  d.field("title", &Chart::title).default_null();
  d.field("title_color", &Chart::title_color).default_null();
  d.field("legend_color", &Chart::legend_color).default_null();
  d.field("text_color", &Chart::text_color).default_null();
  d.field("colors", &Chart::colors).default_null();
  d.field("x_axis", &Chart::x_axis).default_null();
  d.field("y_axis", &Chart::y_axis).default_null();
  d.field("x_axis_title", &Chart::x_axis_title).default_null();
  d.field("y_axis_title", &Chart::y_axis_title).default_null();
  d.field("axis_color", &Chart::axis_color).default_null();
  d.field("categories", &Chart::categories).default_null();
  d.field("series", &Chart::series).default_null();
  // The hook is attached to this field alone and accepts booleans and loosely written text before
  // the enumeration is checked.
  d.field("data_labels", &Chart::data_labels).default_null().before(data_labels_before);
  d.field("legend", &Chart::legend).default_null();
  d.field("legend_position", &Chart::legend_position).default_null();
  d.field("x_axis_grid", &Chart::x_axis_grid).default_null();
  d.field("y_axis_grid", &Chart::y_axis_grid).default_null();
  d.field("grid_color", &Chart::grid_color).default_null();
  d.field("source", &Chart::source).default_null();
  describe_decorative_and_name(d);
  // These rules need several fields at once, so they work on the Chart itself and may change it. A
  // pie with three series keeps the first; a missing or empty series list is left alone.
  d.after([](Chart& c) {
    // Pie and donut charts draw one series; extra series are dropped rather than refused.
    if ((c.chart_type == ChartType::pie || c.chart_type == ChartType::donut) && c.series && c.series->size() > 1)
      c.series->resize(1);
    // A chart without a size passes. With one, either dimension being too small is enough to
    // refuse it: 80x60 passes, 79x200 and 200x59 do not.
    if (c.size && (c.size->width.value() < 80 || c.size->height.value() < 60))
      throw rec::ValueError("chart size must be at least 80x60 px");
  });
}

void Infographic::describe(rec::Describe<Infographic>& d) {
  d.name("Infographic");
  describe_geometry(d);
  d.field("type", &Infographic::type).literal("infographic");
  d.field("data", &Infographic::data);
  // The default is an empty array, so an omitted list reads as "no colours" and not as null,
  // unlike the `colors` field of Chart.
  d.field("colors", &Infographic::colors).default_value(Json::array());
  d.field("text_color", &Infographic::text_color).default_null();
  describe_decorative_and_name(d);
}

void Flex::describe(rec::Describe<Flex>& d) {
  d.name("Flex");
  describe_geometry(d);
  d.field("type", &Flex::type).literal("flex");
  d.field("direction", &Flex::direction);
  d.field("wrap", &Flex::wrap).default_null();
  d.field("align_items", &Flex::align_items).default_null();
  d.field("justify_content", &Flex::justify_content).default_null();
  // The general gap and the two per-axis gaps are stored side by side; nothing here merges them or
  // gives one precedence.
  d.field("gap", &Flex::gap).default_null();
  d.field("column_gap", &Flex::column_gap).default_null();
  d.field("row_gap", &Flex::row_gap).default_null();
  d.field("children", &Flex::children);
  // Only the name is bound, not `decorative`, so the shared helper does not fit; Grid and Group do
  // the same.
  d.field("name", &Flex::name);
  d.field("max_children", &Flex::max_children);
  d.field("min_children", &Flex::min_children);
}

void Grid::describe(rec::Describe<Grid>& d) {
  d.name("Grid");
  describe_geometry(d);
  d.field("type", &Grid::type).literal("grid");
  // Columns get no null default here while rows do, so a grid can leave its row setting open.
  d.field("columns", &Grid::columns);
  d.field("rows", &Grid::rows).default_null();
  d.field("gap", &Grid::gap).default_null();
  d.field("column_gap", &Grid::column_gap).default_null();
  d.field("row_gap", &Grid::row_gap).default_null();
  d.field("align_items", &Grid::align_items).default_null();
  d.field("justify_items", &Grid::justify_items).default_null();
  d.field("children", &Grid::children);
  d.field("name", &Grid::name);
  d.field("max_children", &Grid::max_children);
  d.field("min_children", &Grid::min_children);
}

void Group::describe(rec::Describe<Group>& d) {
  d.name("Group");
  describe_geometry(d);
  d.field("type", &Group::type).literal("group");
  // Unlike Flex and Grid, a group sets no limits on its number of children and has no gap or
  // alignment fields.
  d.field("children", &Group::children);
  d.field("name", &Group::name);
}

std::string_view SlideElement::type() const {
  // Every alternative must have a `type` member for this to compile. It is taken by reference
  // because a view into a copied element could dangle after the call.
  return std::visit([](const auto& e) -> std::string_view { return e.type; }, value);
}

}  // namespace qv::slides

namespace qv::records {

std::optional<slides::SlideElement> Codec<slides::SlideElement>::parse(const Json& in, Ctx& ctx) {
  auto v = Codec<slides::SlideElementUnion>::parse(in, ctx);
  // A failed union parse is passed on as nullopt, with no further error added at this level.
  if (!v) return std::nullopt;
  return slides::SlideElement(std::move(*v));
}

Json Codec<slides::SlideElement>::dump(const slides::SlideElement& v, const DumpOptions& o) {
  // Dumping through the union writes the element held inside, in the same shape that parse
  // accepts.
  return Codec<slides::SlideElementUnion>::dump(v, o);
}

Json Codec<slides::SlideElement>::schema(SchemaGen& gen) { return Codec<slides::SlideElementUnion>::schema(gen); }

}  // namespace qv::records
