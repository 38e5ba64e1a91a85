/*
 * Works out element boxes from JSON in which positions and sizes may be missing or unusable.
 * Strict functions such as optional_box return nullopt when a box cannot be read, while lenient
 * ones such as box_or_default fill each gap from a fallback. The layout functions use the lenient
 * side: they compute a place for each child and pass it as the fallback, so a child's own
 * coordinates win over its slot. layout_child_boxes picks the rule by the parent's type and
 * returns one box per child, in the order of the children given.
 */
#include "chat/elements/ungroup_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "chat/elements/json_values.hpp"
#include "util/utf8.hpp"

namespace qv::chat {

namespace {

// Both constants are marked integral, so adding, subtracting or defaulting to them keeps integer
// results integers.
const Px kZero{0, true};
const Px kOne{1, true};

Px px_int(long long v) { return {static_cast<double>(v), true}; }

// ASCII case is ignored here, unlike with type_of, whose result is compared exactly: "Vector" gets
// its box from its points, while "Grid" does not get the grid layout.
bool is_vector(const Json& element) {
  const Json* type = member(element, "type");
  return type && type->is_string() && util::utf8::ascii_lower(type->get_ref<const std::string&>()) == "vector";
}

std::string type_of(const Json& element) {
  const Json* type = member(element, "type");
  return type && type->is_string() ? type->get<std::string>() : std::string();
}

// The first of the values that is a non-zero number.
std::optional<Px> first_non_zero(std::initializer_list<const Json*> values) {
  for (const Json* v : values)
    if (auto n = px_number(v); n && n->value != 0) return n;
  return std::nullopt;
}

// The result is relative to the parent's corner, so parent_box.x and parent_box.y play no part.
// Padding that uses up the parent leaves a size of 1: a width of 30 with 20 on both sides gives 1,
// not -10.
Box content_area(const Box& parent_box, const Padding& pad) {
  return {pad.left, pad.top, px_max(kOne, parent_box.width - pad.left - pad.right),
          px_max(kOne, parent_box.height - pad.top - pad.bottom)};
}

}  // namespace

Json Px::to_json() const {
  if (integral) return Json(static_cast<long long>(value));
  return Json(value);
}

Px operator+(Px a, Px b) { return {a.value + b.value, a.integral && b.integral}; }
Px operator-(Px a, Px b) { return {a.value - b.value, a.integral && b.integral}; }
Px operator*(Px a, Px b) { return {a.value * b.value, a.integral && b.integral}; }
// A quotient is never integral, even when it is whole: 100 / 2 is written back as 50.0.
Px operator/(Px a, Px b) { return {a.value / b.value, false}; }
// On a tie the flag of the first argument survives, so px_max(kOne, x) with x = 1.0 gives the
// integer 1.
Px px_max(Px a, Px b) { return b.value > a.value ? b : a; }
Px px_min(Px a, Px b) { return b.value < a.value ? b : a; }

std::optional<Px> px_number(const Json* value) {
  auto d = finite_number(value);
  if (!d) return std::nullopt;
  // The flag follows how the number is stored, not its value: 100 is integral and 100.0 is not.
  return Px{*d, !value->is_number_float()};
}

std::optional<Box> vector_box(const Json& element) {
  if (!is_vector(element)) return std::nullopt;
  const Json* points = member(element, "points");
  if (!points || !points->is_array()) return std::nullopt;
  std::optional<Px> min_x, min_y, max_x, max_y;
  for (const auto& point : *points) {
    auto x = px_number(member(point, "x"));
    auto y = px_number(member(point, "y"));
    // A point lacking either coordinate is skipped whole. The four bounds are therefore set
    // together, and testing min_x alone is enough after the loop.
    if (!x || !y) continue;
    min_x = min_x ? px_min(*min_x, *x) : *x;
    min_y = min_y ? px_min(*min_y, *y) : *y;
    max_x = max_x ? px_max(*max_x, *x) : *x;
    max_y = max_y ? px_max(*max_y, *y) : *y;
  }
  if (!min_x) return std::nullopt;
  Px stroke = kOne;
  if (const Json* s = member(element, "stroke"))
    if (auto w = px_number(member(*s, "width"))) stroke = w->value < 0 ? kZero : *w;
  // A flat line from (10, 20) to (110, 20) with stroke 4 gives a size of 100 x 4. The corner stays
  // at (10, 20), because the stroke affects only the size.
  return Box{*min_x, *min_y, px_max(px_max(*max_x - *min_x, stroke), kOne),
             px_max(px_max(*max_y - *min_y, stroke), kOne)};
}

// A vector without any usable point is not rejected at once; it can still get a box from its
// position and size.
std::optional<Box> optional_box(const Json& element) {
  if (auto box = vector_box(element)) return box;
  const Json* position = member(element, "position");
  const Json* size = member(element, "size");
  if (!position || !position->is_object() || !size || !size->is_object()) return std::nullopt;
  auto x = px_number(member(*position, "x"));
  auto y = px_number(member(*position, "y"));
  auto w = px_number(member(*size, "width"));
  auto h = px_number(member(*size, "height"));
  if (!x || !y || !w || !h || w->value <= 0 || h->value <= 0) return std::nullopt;
  return Box{*x, *y, *w, *h};
}

std::pair<Px, Px> element_size_or_default(const Json& element, Px width, Px height) {
  const Json* size = member(element, "size");
  auto w = size ? px_number(member(*size, "width")) : std::nullopt;
  auto h = size ? px_number(member(*size, "height")) : std::nullopt;
  return {w && w->value > 0 ? *w : width, h && h->value > 0 ? *h : height};
}

// Each value falls back by itself: an element that gives only x = 40 keeps it and takes y, width
// and height from the fallback. For a vector with usable points the fallback is not used at all.
Box box_or_default(const Json& element, const Box& fallback) {
  if (auto box = vector_box(element)) return *box;
  const Json* position = member(element, "position");
  auto x = position ? px_number(member(*position, "x")) : std::nullopt;
  auto y = position ? px_number(member(*position, "y")) : std::nullopt;
  const auto [w, h] = element_size_or_default(element, fallback.width, fallback.height);
  return {x ? *x : fallback.x, y ? *y : fallback.y, w, h};
}

std::optional<std::pair<Px, Px>> elements_extent(const Json& component, ElementBoxRule box_of) {
  const Json* elements = member(component, "elements");
  if (!elements || !elements->is_array()) return std::nullopt;
  std::optional<Px> right, bottom;
  for (const auto& element : *elements) {
    if (!element.is_object()) continue;
    auto box = box_of(element);
    if (!box) continue;
    // Edges are measured from the component's origin, not from its leftmost element: an element at
    // x = 50 with width 100 gives 150.
    right = right ? px_max(*right, box->x + box->width) : box->x + box->width;
    bottom = bottom ? px_max(*bottom, box->y + box->height) : box->y + box->height;
  }
  if (!right) return std::nullopt;
  // Elements lying wholly at negative coordinates would give a negative extent; a right edge of
  // -10 becomes 1.
  return std::pair{px_max(kOne, *right), px_max(kOne, *bottom)};
}

std::optional<Box> component_box_under(const Json& component, ElementBoxRule box_of) {
  const Json* position = member(component, "position");
  auto x = position ? px_number(member(*position, "x")) : std::nullopt;
  auto y = position ? px_number(member(*position, "y")) : std::nullopt;
  if (!x || !y) return std::nullopt;
  auto size = elements_extent(component, box_of);
  if (!size) return std::nullopt;
  return Box{*x, *y, size->first, size->second};
}

std::optional<std::pair<Px, Px>> component_content_size(const Json& component) {
  return elements_extent(component, optional_box);
}

std::optional<Box> component_box(const Json& component) { return component_box_under(component, optional_box); }

Padding padding(const Json* value) {
  // A plain number settles all four sides here, and that includes 0.
  if (auto all = px_number(value)) return {*all, *all, *all, *all};
  if (!value || !value->is_object()) return {kZero, kZero, kZero, kZero};
  const Px horizontal = first_non_zero({member(*value, "x"), member(*value, "horizontal")}).value_or(kZero);
  const Px vertical = first_non_zero({member(*value, "y"), member(*value, "vertical")}).value_or(kZero);
  // A zero side cannot switch off its axis value: {"x": 20, "left": 0} gives a left side of 20.
  auto side = [&](const char* key, Px axis) {
    auto v = first_non_zero({member(*value, key)});
    return v ? *v : axis;
  };
  return {side("top", vertical), side("right", horizontal), side("bottom", vertical), side("left", horizontal)};
}

// The pointers lead into `element` and hold only while it is neither changed nor destroyed. The
// first source of the right kind wins, so an empty `children` array gives no items even when
// `elements` has some.
std::vector<const Json*> child_items(const Json& element) {
  std::vector<const Json*> out;
  auto objects_of = [&](const Json* array) {
    for (const auto& entry : *array)
      if (entry.is_object()) out.push_back(&entry);
  };
  if (const Json* children = member(element, "children"); children && children->is_array()) objects_of(children);
  else if (const Json* elements = member(element, "elements"); elements && elements->is_array()) objects_of(elements);
  else if (const Json* child = member(element, "child"); child && child->is_object()) out.push_back(child);
  return out;
}

// Slots are equal shares of the content area along one axis and span it fully on the other. Each
// slot's start depends only on the child's index, so a child with its own size or position does
// not shift the ones after it. Any direction other than "row" stacks the children downwards.
std::vector<Box> layout_flex_child_boxes(const Json& parent, const Box& parent_box,
                                         const std::vector<const Json*>& children) {
  const Padding pad = padding(member(parent, "padding"));
  const Json* direction = member(parent, "direction");
  const bool row = direction && direction->is_string() && *direction == "row";
  const Px gap = px_number(member(parent, "gap")).value_or(kZero);
  const Box area = content_area(parent_box, pad);
  // At least 1, so that the slot division does not divide by zero when there are no children.
  const Px n = px_int(std::max<long long>(1, static_cast<long long>(children.size())));
  std::vector<Box> out;
  if (row) {
    // A parent 360 wide with padding 10, gap 20 and 3 children gives (340 - 40) / 3 = 100, with
    // slots at x = 10, 130 and 250. When the gaps use up the area, the slot stays at 1.
    const Px slot = px_max(kOne, (area.width - gap * (n - kOne)) / n);
    for (size_t i = 0; i < children.size(); ++i) {
      const Px index = px_int(static_cast<long long>(i));
      out.push_back(box_or_default(*children[i], {area.x + index * (slot + gap), area.y, slot, area.height}));
    }
  } else {
    const Px slot = px_max(kOne, (area.height - gap * (n - kOne)) / n);
    for (size_t i = 0; i < children.size(); ++i) {
      const Px index = px_int(static_cast<long long>(i));
      out.push_back(box_or_default(*children[i], {area.x, area.y + index * (slot + gap), area.width, slot}));
    }
  }
  return out;
}

// Works in two passes, because a column's place depends on the widths of all columns before it.
// The first pass reads each child's size and grows its column and row to fit, and the second
// places the children at the summed offsets. Children fill the grid row by row.
std::vector<Box> layout_grid_child_boxes(const Json& parent, const Box& parent_box,
                                         const std::vector<const Json*>& children) {
  const Padding pad = padding(member(parent, "padding"));
  const Px gap = px_number(member(parent, "gap")).value_or(kZero);
  const Px column_gap = px_number(member(parent, "column_gap")).value_or(gap);
  const Px row_gap = px_number(member(parent, "row_gap")).value_or(gap);

  long long declared = 0;
  const Json* columns_value = member(parent, "columns");
  // A column count far beyond any stage is clamped before it becomes an integer; only the
  // columns that receive a child are ever materialised below.
  if (auto n = px_number(columns_value)) declared = static_cast<long long>(std::trunc(std::min(n->value, 1e9)));
  else if (columns_value && columns_value->is_array()) declared = static_cast<long long>(columns_value->size());
  // A missing or zero column count gives one column, which also keeps the divisions and remainders
  // below from dividing by zero.
  const long long columns = std::max<long long>(1, declared);
  const auto count = static_cast<long long>(children.size());
  // The division rounds up: 7 children in 3 columns give (7 + 3 - 1) / 3 = 3 rows.
  const long long rows = std::max<long long>(1, (count + columns - 1) / columns);

  const Box area = content_area(parent_box, pad);
  const Px c = px_int(columns), r = px_int(rows);
  const Px cell_width = px_max(kOne, (area.width - column_gap * (c - kOne)) / c);
  const Px cell_height = px_max(kOne, (area.height - row_gap * (r - kOne)) / r);

  std::vector<std::pair<Px, Px>> sizes;
  // With fewer children than columns, i % columns is simply i, so this many entries cover every
  // index used below. The cell width is still a share of the full column count.
  const auto used_columns = static_cast<size_t>(std::min<long long>(columns, std::max<long long>(1, count)));
  std::vector<Px> column_widths(used_columns, cell_width);
  std::vector<Px> row_heights(static_cast<size_t>(rows), cell_height);
  for (size_t i = 0; i < children.size(); ++i) {
    sizes.push_back(element_size_or_default(*children[i], cell_width, cell_height));
    const size_t col = i % static_cast<size_t>(columns), row = i / static_cast<size_t>(columns);
    column_widths[col] = px_max(column_widths[col], sizes.back().first);
    row_heights[row] = px_max(row_heights[row], sizes.back().second);
  }
  std::vector<Px> column_offsets{area.x}, row_offsets{area.y};
  // With cells 100 wide, a gap of 10 and a child 150 wide in column 0, column 1 starts 160 after
  // column 0. Large children can thus push the grid past the parent's edge.
  for (size_t j = 1; j < column_widths.size(); ++j)
    column_offsets.push_back(column_offsets.back() + column_widths[j - 1] + column_gap);
  for (size_t j = 1; j < row_heights.size(); ++j) row_offsets.push_back(row_offsets.back() + row_heights[j - 1] + row_gap);

  std::vector<Box> out;
  for (size_t i = 0; i < children.size(); ++i) {
    const size_t col = i % static_cast<size_t>(columns), row = i / static_cast<size_t>(columns);
    // The child keeps its own size here and is not stretched to a column or row that another child
    // has widened.
    out.push_back(box_or_default(*children[i], {column_offsets[col], row_offsets[row], sizes[i].first, sizes[i].second}));
  }
  return out;
}

std::vector<Box> layout_child_boxes(const Json& parent, const Box& parent_box, const std::vector<const Json*>& children) {
  const std::string type = type_of(parent);
  if (type == "flex" || type == "list-view") return layout_flex_child_boxes(parent, parent_box, children);
  if (type == "grid" || type == "grid-view") return layout_grid_child_boxes(parent, parent_box, children);
  // For the remaining types every child gets the same content area as its fallback, so children
  // without a position overlap at its corner. Only a container's padding is read; a group's is
  // ignored.
  const Padding pad = type == "container" ? padding(member(parent, "padding")) : Padding{kZero, kZero, kZero, kZero};
  const Box area = content_area(parent_box, pad);
  std::vector<Box> out;
  for (const Json* child : children) out.push_back(box_or_default(*child, area));
  return out;
}

}  // namespace qv::chat
