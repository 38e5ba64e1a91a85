#pragma once
// Style records shared by the slide elements: geometry, fonts, fills, strokes, shadows and
// chart series. Optional members are unset when the input left them out or gave null; the
// stored form (see stored_form.hpp) omits them.
#include <optional>
#include <string>
#include <vector>

#include "records/record.hpp"
#include "slides/number.hpp"
#include "slides/slide_enums.hpp"

namespace qv::slides {

namespace rec = qv::records;

struct Position {
  Number x, y;
  static void describe(rec::Describe<Position>& d);
};

struct Size {
  Number width, height;
  static void describe(rec::Describe<Size>& d);
};

struct Padding {
  Number top, right, bottom, left;
  static void describe(rec::Describe<Padding>& d);
};

struct Alignment {
  std::optional<HorizontalAlignment> horizontal;
  std::optional<VerticalAlignment> vertical;
  static void describe(rec::Describe<Alignment>& d);
};

struct Font {
  std::optional<Number> size;
  std::optional<std::string> family;
  std::optional<std::string> color;
  std::optional<bool> bold, italic, underline;
  std::optional<Number> line_height;
  std::optional<Number> letter_spacing;
  std::optional<bool> ellipsis;  // cut overflowing text with an ellipsis
  std::optional<Number> opacity;
  static void describe(rec::Describe<Font>& d);
};

struct Fill {
  std::string color;
  std::optional<Number> opacity;
  static void describe(rec::Describe<Fill>& d);
};

struct StrokeMarker {
  StrokeMarkerType type{};
  std::optional<StrokeMarkerSize> length, width;
  static void describe(rec::Describe<StrokeMarker>& d);
};

struct Stroke {
  std::string color;
  std::optional<Number> opacity;
  Number width;
  std::optional<std::vector<Number>> dash;
  std::optional<StrokeLineCap> line_cap;
  std::optional<StrokeLineJoin> line_join;
  std::optional<StrokeMarker> start_marker, end_marker;
  static void describe(rec::Describe<Stroke>& d);
};

struct BorderRadius {
  Number tl, tr, bl, br;
  static void describe(rec::Describe<BorderRadius>& d);
};

struct Shadow {
  std::string color;
  std::optional<Number> blur, opacity, offset_x, offset_y;
  static void describe(rec::Describe<Shadow>& d);
};

struct ChartSeries {
  std::string name;
  std::vector<Number> values;
  static void describe(rec::Describe<ChartSeries>& d);
};

// position, size, rotation, flip_h, flip_v: the head of every element record but the vector.
struct Geometry {
  std::optional<Position> position;
  std::optional<Size> size;
  std::optional<Number> rotation;
  std::optional<bool> flip_h, flip_v;
};

template <class T>
void describe_geometry(rec::Describe<T>& d) {
  d.field("position", static_cast<std::optional<Position> T::*>(&Geometry::position)).default_null();
  d.field("size", static_cast<std::optional<Size> T::*>(&Geometry::size)).default_null();
  d.field("rotation", static_cast<std::optional<Number> T::*>(&Geometry::rotation)).default_null();
  d.field("flip_h", static_cast<std::optional<bool> T::*>(&Geometry::flip_h)).default_null();
  d.field("flip_v", static_cast<std::optional<bool> T::*>(&Geometry::flip_v)).default_null();
}

}  // namespace qv::slides
