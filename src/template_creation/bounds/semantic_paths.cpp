/*
 * Finds elements in a slide tree by dotted paths such as elements.2.children.0.child, and orders
 * such paths. parse_path turns the text into a top-level index and a list of steps; resolve
 * follows them to one element, and element_context_at_semantic_path also gathers the siblings and
 * the enclosing size on the way down. Failures are thrown as TemplateGeometryError. Comparing and
 * sorting work on the raw tokens, so they accept malformed paths without throwing.
 */
#include "template_creation/bounds/semantic_paths.hpp"

#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

#include "template_creation/bounds/geometry_error.hpp"

namespace qv::template_creation {

namespace {

struct Step {
  bool is_child = false;  // else a `children` step
  size_t index = 0;
};

struct ParsedPath {
  size_t top_index = 0;
  std::vector<Step> steps;
};

// The tokens are views into `path`, which must outlive them. Empty tokens are kept: "a..b" gives
// three and an empty path gives one, which lets parse_path reject stray dots.
std::vector<std::string_view> split_tokens(std::string_view path) {
  std::vector<std::string_view> tokens;
  size_t start = 0;
  while (true) {
    const size_t dot = path.find('.', start);
    tokens.push_back(path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return tokens;
}

bool is_digits(std::string_view token) {
  return !token.empty() && std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Index tokens beyond any list length read as "too large" rather than overflowing.
size_t index_value(std::string_view token) {
  size_t value = 0;
  for (char c : token) {
    // Checked before multiplying, so value * 10 + 9 still fits in size_t. The largest size_t is
    // returned instead, and the index checks against list sizes then fail as for any index past
    // the end.
    if (value > (static_cast<size_t>(-1) - 9) / 10) return static_cast<size_t>(-1);
    value = value * 10 + static_cast<size_t>(c - '0');
  }
  return value;
}

[[noreturn]] void invalid_path(std::string_view path) {
  throw TemplateGeometryError("invalid semantic element path " + std::string(path));
}

[[noreturn]] void unresolved_path(std::string_view path) {
  throw TemplateGeometryError("semantic path " + std::string(path) + " does not resolve to an element");
}

ParsedPath parse_path(std::string_view path) {
  const auto tokens = split_tokens(path);
  // The shortest valid path is elements.N; the bare word elements names no element and is
  // rejected.
  if (tokens.size() < 2 || tokens[0] != "elements" || !is_digits(tokens[1])) invalid_path(path);
  ParsedPath parsed;
  parsed.top_index = index_value(tokens[1]);
  for (size_t i = 2; i < tokens.size();) {
    if (tokens[i] == "child") {
      parsed.steps.push_back({true, 0});
      i += 1;
    } else if (tokens[i] == "children" && i + 1 < tokens.size() && is_digits(tokens[i + 1])) {
      parsed.steps.push_back({false, index_value(tokens[i + 1])});
      i += 2;
    } else {
      invalid_path(path);
    }
  }
  return parsed;
}

// The range check must come before the access: operator[] on a mutable JSON array grows it with
// nulls when the index is past the end, which would change the tree during a lookup.
Json* list_entry(Json* list, size_t index) {
  if (!list || !list->is_array() || index >= list->size()) return nullptr;
  return &(*list)[index];
}

// Uses find because operator[] on a mutable object would insert a missing key.
Json* member(Json* element, const char* key) {
  if (!element || !element->is_object()) return nullptr;
  auto it = element->find(key);
  return it == element->end() ? nullptr : &*it;
}

// The box starts at (0, 0) because children are placed relative to their parent's corner, so the
// parent's own position plays no part. Unlike the boxes of element_bounds, the size is not raised
// to 1.
std::optional<Bounds> size_boundary(const Json& element) {
  if (!element.is_object()) return std::nullopt;
  auto size = element.find("size");
  if (size == element.end() || !size->is_object()) return std::nullopt;
  auto w = size->find("width");
  auto h = size->find("height");
  if (w == size->end() || h == size->end()) return std::nullopt;
  auto width = coerce_number(*w);
  auto height = coerce_number(*h);
  if (!width || !height) return std::nullopt;
  return Bounds{0, 0, *width, *height};
}

// Any step that leads nowhere leaves `current` null and ends in the unresolved error; the invalid
// error is kept for text that parse_path cannot read.
Json& resolve(Json& elements, std::string_view path) {
  const ParsedPath parsed = parse_path(path);
  Json* current = list_entry(elements.is_array() ? &elements : nullptr, parsed.top_index);
  for (const auto& step : parsed.steps) {
    if (!current) break;
    current = step.is_child ? member(current, "child") : list_entry(member(current, "children"), step.index);
  }
  if (!current || !current->is_object()) unresolved_path(path);
  return *current;
}

}  // namespace

const Json& element_at_semantic_path(const Json& elements, std::string_view path) {
  // Resolution never changes the tree; the cast only shares the walk with the mutable form.
  return resolve(const_cast<Json&>(elements), path);
}

Json& element_at_semantic_path(Json& elements, std::string_view path) { return resolve(elements, path); }

ElementContext element_context_at_semantic_path(Json& elements, std::string_view path) {
  const ParsedPath parsed = parse_path(path);
  if (!elements.is_array() || parsed.top_index >= elements.size()) unresolved_path(path);
  ElementContext context;
  // The siblings include the target itself, so a caller comparing it with its neighbours has to
  // skip it.
  for (const auto& e : elements) context.siblings.push_back(&e);
  Json* current = &elements[parsed.top_index];
  for (const auto& step : parsed.steps) {
    if (!current->is_object()) unresolved_path(path);
    // Taken before stepping down, so the boundary comes from an ancestor and not from the target's
    // own size. An ancestor without a usable size leaves the earlier boundary in place; for a
    // top-level target the default stays.
    if (auto boundary = size_boundary(*current)) context.boundary = *boundary;
    if (step.is_child) {
      Json* child = member(current, "child");
      // A missing child, or `children` that is not a list, is reported here as an invalid path,
      // where resolve reports it as unresolved.
      if (!child || !child->is_object()) invalid_path(path);
      context.siblings = {child};
      current = child;
    } else {
      Json* children = member(current, "children");
      if (!children || !children->is_array()) invalid_path(path);
      if (step.index >= children->size()) unresolved_path(path);
      context.siblings.clear();
      for (const auto& c : *children) context.siblings.push_back(&c);
      current = &(*children)[step.index];
    }
  }
  if (!current->is_object()) unresolved_path(path);
  context.element = current;
  return context;
}

// The whole path is parsed, so a bad tail throws even though only the first index is returned. The
// index is not checked against any list.
size_t semantic_path_top_level_index(std::string_view path) { return parse_path(path).top_index; }

// Numbers compare by value, so elements.2 sorts before elements.10, and a path sorts before those
// that extend it, as elements.1 before elements.1.child.
bool semantic_path_less(std::string_view a, std::string_view b) {
  const auto ta = split_tokens(a);
  const auto tb = split_tokens(b);
  const size_t n = std::min(ta.size(), tb.size());
  for (size_t i = 0; i < n; ++i) {
    const bool na = is_digits(ta[i]);
    const bool nb = is_digits(tb[i]);
    if (na != nb) return na;  // a number sorts before a word
    if (na) {
      // Compare by value without overflow: strip leading zeros, then length, then digits.
      auto strip = [](std::string_view t) {
        const size_t p = t.find_first_not_of('0');
        return p == std::string_view::npos ? std::string_view("0") : t.substr(p);
      };
      const auto sa = strip(ta[i]);
      const auto sb = strip(tb[i]);
      // Without leading zeros a shorter number is the smaller one, so 9 comes before 10; equal
      // lengths compare digit by digit. 01 and 1 count as equal, and the next tokens decide.
      if (sa.size() != sb.size()) return sa.size() < sb.size();
      if (sa != sb) return sa < sb;
    } else if (ta[i] != tb[i]) {
      return ta[i] < tb[i];
    }
  }
  return ta.size() < tb.size();
}

void sort_semantic_paths(std::vector<std::string>& paths) {
  // Paths that differ only in leading zeros compare as equal, and the stable sort keeps them in
  // their given order.
  std::stable_sort(paths.begin(), paths.end(),
                   [](const std::string& a, const std::string& b) { return semantic_path_less(a, b); });
}

}  // namespace qv::template_creation
