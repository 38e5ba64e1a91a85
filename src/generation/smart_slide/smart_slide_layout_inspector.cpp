// What counts: only meaningful content (visible text or media) that is not marked decorative.
// Flex and grid layout is trusted; absolutely placed content must state a complete pixel box,
// which is then checked against its container and its positioned siblings.
#include "generation/smart_slide/smart_slide_layout_inspector.hpp"

#include <algorithm>
#include <map>
#include <optional>

#include "util/regex.hpp"
#include "util/utf8.hpp"

namespace qv::generation {

namespace {

using Length = std::optional<double>;

// Names must be lower case, because has_media lower-cases a tag before comparing it. An element
// listed here makes its ancestors count as meaningful even when they hold no text.
constexpr std::string_view MEDIA_ELEMENTS[] = {"img", "svg", "table", "video", "canvas"};

constexpr std::string_view NEGATIVE_OFFSET_RISK =
    "Meaningful content uses a negative margin or translation that can overlap nearby content.";
constexpr std::string_view HIDDEN_OVERFLOW_RISK =
    "A nested container hides text overflow instead of fitting all text visibly.";
constexpr std::string_view INCOMPLETE_BOX_RISK =
    "Absolutely positioned meaningful content is missing a complete pixel box; use flex/grid or provide "
    "left/top/width/height.";
constexpr std::string_view INVALID_GEOMETRY_RISK = "Positioned meaningful content has invalid or off-canvas geometry.";
constexpr std::string_view RIGHT_BOUNDARY_RISK =
    "Positioned meaningful content crosses the right slide/container boundary.";
constexpr std::string_view BOTTOM_BOUNDARY_RISK =
    "Positioned meaningful content crosses the bottom slide/container boundary.";
constexpr std::string_view OVERLAP_RISK =
    "Absolutely positioned sibling content boxes overlap; reflow them with flex/grid and explicit gaps.";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::vector<std::string> split_tokens(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    size_t j = i;
    while (j < text.size() && !is_space(text[j])) ++j;
    // Trailing white space leaves i and j both at the end, and this check keeps an empty token
    // out.
    if (j > i) out.emplace_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

// The node's inline declarations by lower-cased name; a later one wins.
std::map<std::string, std::string> inline_style(const HtmlNode& node) {
  std::map<std::string, std::string> out;
  const std::string* style = node.attribute("style");
  if (!style) return out;
  size_t start = 0;
  // When no ';' is left, end becomes the size and start then moves one past it, which ends the
  // loop. A trailing ';' costs one more pass over an empty declaration, which has no colon and is
  // skipped.
  while (start <= style->size()) {
    size_t end = style->find(';', start);
    if (end == std::string::npos) end = style->size();
    const std::string_view decl = std::string_view(*style).substr(start, end - start);
    // The first colon splits name from value, so a value may hold further colons, as a URL does.
    const size_t colon = decl.find(':');
    if (colon != std::string_view::npos) {
      const std::string name = util::utf8::ascii_lower(util::utf8::strip(decl.substr(0, colon)));
      if (!name.empty()) out[name] = util::utf8::strip(decl.substr(colon + 1));
    }
    start = end + 1;
  }
  return out;
}

// Facts of one element, gathered once.
struct NodeFacts {
  const HtmlNode* node = nullptr;
  std::vector<std::string> classes;
  std::map<std::string, std::string> style;
  bool has_class(std::string_view c) const { return std::find(classes.begin(), classes.end(), c) != classes.end(); }
};

NodeFacts facts_of(const HtmlNode& node) {
  NodeFacts f;
  f.node = &node;
  if (const std::string* c = node.attribute("class")) f.classes = split_tokens(*c);
  f.style = inline_style(node);
  return f;
}

// The node's own text goes first and that of its child elements after it, so the result is not in
// reading order. That is enough for the Inspector, which only asks whether it is empty.
std::string visible_text(const HtmlNode& node) {
  std::string joined;
  auto add = [&](const std::string& piece) {
    if (!joined.empty()) joined += ' ';
    joined += piece;
  };
  for (const auto& child : node.children)
    if (child.kind == HtmlNode::Kind::text) add(child.text);
  for (const auto& child : node.children)
    if (child.kind == HtmlNode::Kind::element && util::utf8::ascii_lower(child.tag) != "style" &&
        util::utf8::ascii_lower(child.tag) != "script")
      add(visible_text(child));
  return util::utf8::collapse_whitespace(joined);
}

// Searches the element itself and then its descendants, stopping at the first match.
bool has_media(const HtmlNode& node) {
  if (node.kind != HtmlNode::Kind::element) return false;
  const std::string tag = util::utf8::ascii_lower(node.tag);
  if (std::find(std::begin(MEDIA_ELEMENTS), std::end(MEDIA_ELEMENTS), tag) != std::end(MEDIA_ELEMENTS)) return true;
  return std::any_of(node.children.begin(), node.children.end(), has_media);
}

// The value must be "true", in any letter case; an empty value or "1" does not mark the element.
bool marks_decorative(const HtmlNode& node) {
  for (const char* name : {"aria-hidden", "data-decorative"})
    if (const std::string* v = node.attribute(name); v && util::utf8::ascii_lower(*v) == "true") return true;
  return false;
}

// Relative and sticky elements count as being in the flow, so inspect does not ask them for a box.
bool is_positioned(const NodeFacts& f) {
  if (f.has_class("absolute") || f.has_class("fixed")) return true;
  auto it = f.style.find("position");
  return it != f.style.end() && (util::utf8::ascii_lower(it->second) == "fixed" || util::utf8::ascii_lower(it->second) == "absolute");
}

// Gives the stem of the utility class for a CSS property: "width" becomes "w", while edges such as
// "left" have the same name in both.
std::string_view class_prefix(std::string_view property) {
  if (property == "width") return "w";
  if (property == "height") return "h";
  return property;
}

// An inline pixel value wins, then a bracketed class, then a scale class. Inline percentages,
// other units and a bare 0 do not match and fall through to the classes. When nothing matches the
// length is unknown, which callers must keep apart from zero.
Length length_of(const NodeFacts& f, std::string_view property) {
  if (auto it = f.style.find(std::string(property)); it != f.style.end()) {
    if (auto m = util::cached_regex(R"(^(-?\d+(?:\.\d+)?)px$)").search(it->second)) return std::stod(*m->groups[1]);
  }
  const std::string prefix(class_prefix(property));
  const auto& arbitrary = util::cached_regex(R"(^(-?\d+(?:\.\d+)?)px\]$)");
  // The class is cut after the prefix and "-[", so "w-[320px]" is matched as "320px]" and gives
  // 320. Negative numbers are accepted, as in "left-[-20px]".
  for (const auto& c : f.classes)
    if (c.starts_with(prefix + "-["))
      if (auto m = arbitrary.search(std::string_view(c).substr(prefix.size() + 2))) return std::stod(*m->groups[1]);
  // Steps are whole or end in .5: "w-64" gives 64 * 4 = 256 and "w-2.5" gives 10, while "w-1/2"
  // and "w-auto" stay unknown.
  const auto& scale = util::cached_regex(R"(^(\d+(?:\.5)?)$)");
  for (const auto& c : f.classes)
    if (c.starts_with(prefix + "-"))
      if (auto m = scale.search(std::string_view(c).substr(prefix.size() + 1)))
        return std::stod(*m->groups[1]) * SPACING_UNIT_PX;
  return std::nullopt;
}

// The class inset-0 sets all four edges without naming one, so length_of could not find it.
Length edge_of(const NodeFacts& f, std::string_view edge) {
  if (f.has_class("inset-0") || f.has_class(std::string(edge) + "-0")) return 0.0;
  return length_of(f, edge);
}

struct Size {
  Length width, height;
};

// A full-size class takes over the parent's size even when that is unknown, so an unknown size
// carries down through nested full-size elements.
Size size_of(const NodeFacts& f, const Size& parent) {
  Size s;
  s.width = f.has_class("w-full") ? parent.width : length_of(f, "width");
  s.height = f.has_class("h-full") ? parent.height : length_of(f, "height");
  return s;
}

struct Box {
  double x, y, w, h;
};

std::optional<Box> box_of(const NodeFacts& f, const Size& own, const Size& parent) {
  Length left = edge_of(f, "left"), right = edge_of(f, "right"), top = edge_of(f, "top"),
         bottom = edge_of(f, "bottom");
  Length width = own.width, height = own.height;
  // Sizes are derived before positions because the two steps after them need the result. In a
  // parent 1280 wide, left 40 and right 40 give width 1200, while right 80 and width 400 give left
  // 1280 - 80 - 400 = 800.
  if (!width && left && right && parent.width && *parent.width != 0) width = *parent.width - *left - *right;
  if (!height && top && bottom && parent.height && *parent.height != 0) height = *parent.height - *top - *bottom;
  if (!left && parent.width && right && width) left = *parent.width - *right - *width;
  if (!top && parent.height && bottom && height) top = *parent.height - *bottom - *height;
  if (!left || !top || !width || !height) return std::nullopt;
  return Box{*left, *top, *width, *height};
}

bool negative_offset(const NodeFacts& f) {
  // The dash must open the class, and a digit or bracket must follow the name: "-mt-4" and
  // "-translate-x-[10px]" match, "mt-4" does not.
  const auto& token = util::cached_regex(R"(^-(?:m|mt|mr|mb|ml|mx|my|translate-x|translate-y)-(?:\[|\d))",
                                         util::REGEX_IGNORECASE);
  for (const auto& c : f.classes)
    if (token.search(c)) return true;
  for (const auto& [name, value] : f.style) {
    const bool margin = name == "margin" || name == "margin-top" || name == "margin-right" ||
                        name == "margin-bottom" || name == "margin-left";
    if (margin && value.starts_with("-")) return true;
    // A minus sign anywhere before the first closing parenthesis counts, so translate(10px, -5px)
    // is caught through its second argument.
    if (name == "transform" &&
        util::regex_search(R"(translate(?:X|Y|3d)?\s*\([^)]*-)", value, util::REGEX_IGNORECASE))
      return true;
  }
  return false;
}

bool hides_overflow(const NodeFacts& f) {
  if (f.has_class("overflow-hidden")) return true;
  auto it = f.style.find("overflow");
  return it != f.style.end() && util::utf8::ascii_lower(it->second) == "hidden";
}

// Walks one slide and gathers its findings in risks_ and overlap_. Neither is reset, so every
// slide needs a fresh Inspector, as inspect_layout_tree makes.
class Inspector {
 public:
  std::vector<std::string> run(const HtmlNode& root) {
    // The root's own styles are not inspected; its children are measured against the full canvas
    // whatever size the root states.
    const Size canvas{SMART_CANVAS_WIDTH, SMART_CANVAS_HEIGHT};
    std::vector<Box> boxes;
    walk_children(root, canvas, boxes);
    check_overlaps(boxes);
    // Overlaps are judged once every box is known, so they come after the risks of single nodes.
    if (overlap_) add(OVERLAP_RISK);
    return risks_;
  }

 private:
  void add(std::string_view risk) {
    if (std::find(risks_.begin(), risks_.end(), risk) == risks_.end()) risks_.emplace_back(risk);
  }

  // The children of `parent` (whose size is `parent_size`); positioned boxes are recorded in
  // `sibling_boxes`, the list of that parent.
  void walk_children(const HtmlNode& parent, const Size& parent_size, std::vector<Box>& sibling_boxes) {
    for (const auto& child : parent.children) {
      if (child.kind != HtmlNode::Kind::element) continue;
      if (marks_decorative(child)) continue;  // and everything inside it
      const NodeFacts f = facts_of(child);
      // Holds stated sizes only. A size that box_of derives from opposite edges is not passed
      // down, so children of such an element see an unknown parent size.
      const Size own = size_of(f, parent_size);
      const std::string text = visible_text(child);
      const bool meaningful = !text.empty() || has_media(child);
      if (meaningful) inspect(f, text, own, parent_size, sibling_boxes);
      // Each element gets its own list because coordinates are relative to the parent: boxes of
      // different parents cannot be compared.
      std::vector<Box> boxes;
      walk_children(child, own, boxes);
      check_overlaps(boxes);
    }
  }

  void inspect(const NodeFacts& f, const std::string& text, const Size& own, const Size& parent,
               std::vector<Box>& sibling_boxes) {
    if (negative_offset(f)) add(NEGATIVE_OFFSET_RISK);
    // A clipping element that holds media but no text, such as a cropped picture, is not reported.
    if (hides_overflow(f) && !text.empty()) add(HIDDEN_OVERFLOW_RISK);
    if (!is_positioned(f)) return;
    const auto box = box_of(f, own, parent);
    // With no box there is nothing to compare, so the element also stays out of the overlap check.
    if (!box) {
      add(INCOMPLETE_BOX_RISK);
      return;
    }
    // An element adds at most one of these risks: a box crossing both the right and the bottom
    // boundary reports the right one. An unknown parent size skips the check on that axis. In a
    // parent 1280 wide a right edge at 1281 still passes, and 1282 does not.
    if (box->w <= 0 || box->h <= 0 || box->x < 0 || box->y < 0) {
      add(INVALID_GEOMETRY_RISK);
    } else if (parent.width && box->x + box->w > *parent.width + BOUNDARY_TOLERANCE_PX) {
      add(RIGHT_BOUNDARY_RISK);
    } else if (parent.height && box->y + box->h > *parent.height + BOUNDARY_TOLERANCE_PX) {
      add(BOTTOM_BOUNDARY_RISK);
    }
    // Boxes with a geometry risk are recorded too. One with a negative width or height cannot
    // cause an overlap, since its shared extent comes out negative.
    sibling_boxes.push_back(*box);
  }

  void check_overlaps(const std::vector<Box>& boxes) {
    for (size_t i = 0; i < boxes.size(); ++i)
      for (size_t j = i + 1; j < boxes.size(); ++j) {
        const Box& a = boxes[i];
        const Box& b = boxes[j];
        // The shared extent on each axis is negative when the boxes lie apart. Boxes spanning 0 to
        // 100 and 96 to 196 share 4, which is tolerated; starting the second at 95 makes it 5,
        // which counts if the other axis also shares more than 4.
        const double w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
        const double h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
        if (w > OVERLAP_THRESHOLD_PX && h > OVERLAP_THRESHOLD_PX) overlap_ = true;
      }
  }

  std::vector<std::string> risks_;
  bool overlap_ = false;
};

}  // namespace

std::vector<std::string> inspect_layout_tree(const HtmlNode& fragment) {
  for (const auto& node : fragment.children)
    if (node.kind == HtmlNode::Kind::element) {
      // The root needs its own test here, because walk_children tests only the nodes below it.
      if (marks_decorative(node)) return {};
      return Inspector().run(node);
    }
  return {};
}

// The parsed tree lives until the call returns, and the risks are strings of their own, so nothing
// in the result refers to it.
std::vector<std::string> inspect_smart_slide_layout(std::string_view html) {
  return inspect_layout_tree(parse_html_fragment(html));
}

}  // namespace qv::generation
