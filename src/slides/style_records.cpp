/*
 * Lists the JSON fields of the style records that slide elements share. Members held in an
 * optional are marked default_null, so input may leave them out; the others carry no such default.
 * Geometry has no description here: its fields are added to each element by describe_geometry in
 * the header.
 */
#include "slides/style_records.hpp"

namespace qv::slides {

void Position::describe(rec::Describe<Position>& d) {
  d.name("Position");
  d.field("x", &Position::x);
  d.field("y", &Position::y);
}

void Size::describe(rec::Describe<Size>& d) {
  d.name("Size");
  d.field("width", &Size::width);
  d.field("height", &Size::height);
}

void Padding::describe(rec::Describe<Padding>& d) {
  d.name("Padding");
  d.field("top", &Padding::top);
  d.field("right", &Padding::right);
  d.field("bottom", &Padding::bottom);
  d.field("left", &Padding::left);
}

// Either axis may be given without the other.
void Alignment::describe(rec::Describe<Alignment>& d) {
  d.name("Alignment");
  d.field("horizontal", &Alignment::horizontal).default_null();
  d.field("vertical", &Alignment::vertical).default_null();
}

// Every field is optional, so an empty object is a valid Font. The table capacity code reads size,
// bold, letter_spacing and line_height from raw JSON by these key names, so renaming one here
// would make that code fall back to its defaults without an error.
void Font::describe(rec::Describe<Font>& d) {
  d.name("Font");
  d.field("size", &Font::size).default_null();
  d.field("family", &Font::family).default_null();
  d.field("color", &Font::color).default_null();
  d.field("bold", &Font::bold).default_null();
  d.field("italic", &Font::italic).default_null();
  d.field("underline", &Font::underline).default_null();
  // The table capacity code takes a value up to 2 as a multiple of the font size and a larger one
  // as an absolute height.
  d.field("line_height", &Font::line_height).default_null();
  d.field("letter_spacing", &Font::letter_spacing).default_null();
  d.field("ellipsis", &Font::ellipsis).default_null();
  d.field("opacity", &Font::opacity).default_null();
}

void Fill::describe(rec::Describe<Fill>& d) {
  d.name("Fill");
  d.field("color", &Fill::color);
  d.field("opacity", &Fill::opacity).default_null();
}

void StrokeMarker::describe(rec::Describe<StrokeMarker>& d) {
  d.name("StrokeMarker");
  d.field("type", &StrokeMarker::type);
  d.field("length", &StrokeMarker::length).default_null();
  d.field("width", &StrokeMarker::width).default_null();
}

// Colour and width have no null default, while the dash, caps, joins and markers may each be
// absent.
void Stroke::describe(rec::Describe<Stroke>& d) {
  d.name("Stroke");
  d.field("color", &Stroke::color);
  d.field("opacity", &Stroke::opacity).default_null();
  d.field("width", &Stroke::width);
  d.field("dash", &Stroke::dash).default_null();
  d.field("line_cap", &Stroke::line_cap).default_null();
  d.field("line_join", &Stroke::line_join).default_null();
  d.field("start_marker", &Stroke::start_marker).default_null();
  d.field("end_marker", &Stroke::end_marker).default_null();
}

void BorderRadius::describe(rec::Describe<BorderRadius>& d) {
  d.name("BorderRadius");
  d.field("tl", &BorderRadius::tl);
  d.field("tr", &BorderRadius::tr);
  d.field("bl", &BorderRadius::bl);
  d.field("br", &BorderRadius::br);
}

void Shadow::describe(rec::Describe<Shadow>& d) {
  d.name("Shadow");
  d.field("color", &Shadow::color);
  d.field("blur", &Shadow::blur).default_null();
  d.field("opacity", &Shadow::opacity).default_null();
  d.field("offset_x", &Shadow::offset_x).default_null();
  d.field("offset_y", &Shadow::offset_y).default_null();
}

void ChartSeries::describe(rec::Describe<ChartSeries>& d) {
  d.name("ChartSeries");
  d.field("name", &ChartSeries::name);
  // Nothing here ties the number of values to the chart's categories.
  d.field("values", &ChartSeries::values);
}

}  // namespace qv::slides
