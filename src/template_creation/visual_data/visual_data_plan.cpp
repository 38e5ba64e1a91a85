/*
 * Checks a plan of typed replacements against the elements of its slide and, as a separate
 * operation, rewrites the slide with them. Both work on JSON dumps of the records. Validation
 * resolves the anchor and consumed paths, merges their bounds into a region and tests each
 * replacement against it. Applying blanks the consumed elements, builds a new element from the old
 * anchor, stores it at the anchor's path and parses the whole slide again. Applying does not run
 * the validation, so a caller that needs the candidate, region and chart size rules must validate
 * first.
 */
#include "template_creation/visual_data/visual_data_plan.hpp"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "records/record.hpp"
#include "template_creation/bounds/bounds.hpp"
#include "template_creation/bounds/semantic_paths.hpp"
#include "template_creation/source_slide/source_element_json.hpp"
#include "template_creation/visual_data/renderer_infographic_data.hpp"
#include "util/utf8.hpp"

namespace qv::template_creation {

namespace {

// A chart of exactly 80 by 60 passes. The error text in validate_replacement spells both numbers
// out, so it has to change together with these constants.
constexpr double MIN_CHART_WIDTH = 80;
constexpr double MIN_CHART_HEIGHT = 60;
constexpr double RASTER_COVERAGE = 0.8;

// Only digits may follow the prefix: "elements.12" passes, "elements." fails on its length and
// "elements.1.children.0" on its letters and second dot.
bool is_top_level_path(const std::string& path) {
  constexpr std::string_view prefix = "elements.";
  if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return false;
  return std::all_of(path.begin() + prefix.size(), path.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string kind_of(const Json& replacement) { return replacement.value("kind", std::string()); }

// The data URL without its query, in lower case.
std::string image_data_stem(const Json& element) {
  if (element_type(element) != "image") return {};
  const auto data = element.find("data");
  if (data == element.end() || !data->is_string()) return {};
  std::string text = data->get<std::string>();
  // The query goes first so that the suffix tests see the file extension: "A/Plot.PNG?v=2" ends up
  // as "a/plot.png" and counts as a raster.
  if (const auto query = text.find('?'); query != std::string::npos) text.resize(query);
  return util::utf8::ascii_lower(text);
}

bool ends_with(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool is_raster_stem(const std::string& stem) {
  return ends_with(stem, ".png") || ends_with(stem, ".jpg") || ends_with(stem, ".jpeg") || ends_with(stem, ".webp");
}

double intersection_area(const Bounds& a, const Bounds& b) {
  const double w = std::min(a.right(), b.right()) - std::max(a.x, b.x);
  const double h = std::min(a.bottom(), b.bottom()) - std::max(a.y, b.y);
  // Both sides must be positive before they are multiplied. Disjoint boxes with w = -10 and h =
  // -20 would otherwise report an overlap of 200; boxes that merely touch give 0.
  return w > 0 && h > 0 ? w * h : 0;
}

// A text list takes the anchor's box. Other kinds must carry position and size, because operator[]
// on a const JSON value cannot add a missing key. Finiteness is checked first, since a NaN width
// would slip through a test such as width <= 0.
Bounds replacement_bounds(const Json& replacement, const Bounds& anchor_bounds) {
  if (kind_of(replacement) == "text-list") return anchor_bounds;
  const Json& position = replacement["position"];
  const Json& size = replacement["size"];
  require_finite_numbers(Json{{"x", position["x"]}, {"y", position["y"]}, {"width", size["width"]}, {"height", size["height"]}},
                         "replacement bounds");
  return Bounds{position["x"].get<double>(), position["y"].get<double>(), size["width"].get<double>(),
                size["height"].get<double>()};
}

// Throws at the first broken rule. The order matters: a path must be a known candidate before it
// is resolved, and the anchor needs a positive box before that box seeds the region.
void validate_replacement(const Json& replacement, const std::set<std::string>& candidate_paths,
                          const Json& source_elements) {
  const std::string path = replacement["path"].get<std::string>();
  if (!candidate_paths.count(path))
    throw records::ValueError("visual data replacement references unknown candidate " + path);
  const Json& target = element_at_semantic_path(source_elements, path);
  const MaybeBounds anchor_bounds = element_bounds(target);
  if (!anchor_bounds || anchor_bounds->width <= 0 || anchor_bounds->height <= 0)
    throw records::ValueError("visual data replacement has no usable bounds: " + path);

  std::vector<MaybeBounds> region{anchor_bounds};
  for (const auto& consumed : replacement.value("consumed_paths", Json::array())) {
    const std::string consumed_path = consumed.get<std::string>();
    if (!is_top_level_path(consumed_path))
      throw records::ValueError("visual replacement consumed_paths must reference top-level source elements: " +
                                consumed_path);
    region.push_back(element_bounds(element_at_semantic_path(source_elements, consumed_path)));
  }
  const Bounds region_bounds = *merge_bounds(region);

  const std::string kind = kind_of(replacement);
  if (kind == "chart" && chart_target_is_covered_by_later_raster(target, path, source_elements))
    throw records::ValueError("chart replacement targets a background surface covered by a later raster image: " + path);

  const Bounds bounds = replacement_bounds(replacement, *anchor_bounds);
  if (kind != "text-list") {
    if (bounds.width <= 0 || bounds.height <= 0)
      throw records::ValueError("visual data replacement must have positive size: " + path);
    // A replacement may outgrow its anchor only into space that consumed elements add. With an
    // anchor spanning x 0 to 100 and a consumed element beside it spanning 100 to 180, a box from
    // 10 to 170 fits; without the consumed path it is refused.
    if (!bounds_contains(region_bounds, bounds))
      throw records::ValueError("visual data replacement bounds must stay inside candidate and consumed source region: " +
                                path);
  }
  if (kind == "infographic") {
    const Json& data = replacement["data"];
    if (data.value("type", std::string()) != "metric" && element_type(target) != "image")
      throw records::ValueError("complete infographic replacements must target one image: " + path);
    // The result is dropped. The call is made for the exceptions it raises, so unusable data is
    // refused before the plan is applied.
    renderer_infographic_data(data);
  }
  if (kind == "chart" && (bounds.width < MIN_CHART_WIDTH || bounds.height < MIN_CHART_HEIGHT))
    throw records::ValueError("chart replacement must be at least 80x60 px: " + path);
}

Json bounds_position(const Bounds& b) { return Json{{"x", b.x}, {"y", b.y}}; }
Json bounds_size(const Bounds& b) { return Json{{"width", b.width}, {"height", b.height}}; }

// An odd count rounds up: 5 gives 3, 4 gives 2, 1 gives 1 and 0 gives 0. A non-empty table or list
// therefore has a lower limit of at least one.
long long half_rounded_down(long long n) { return (n + 1) / 2; }

Json single_run(const Json& text) { return Json::array({Json{{"text", text}}}); }

void fill_chart(Json& element, const Json& replacement) {
  // Every listed key is written, with null where the replacement lacks it, so chart elements have
  // the same set of keys. A new chart field reaches the slide only once it is added here.
  for (const char* key : {"chart_type", "title", "title_color", "legend_color", "text_color", "colors", "x_axis", "y_axis",
                          "x_axis_title", "y_axis_title", "axis_color", "categories", "series", "data_labels", "legend",
                          "x_axis_grid", "y_axis_grid", "grid_color", "source"})
    element[key] = replacement.contains(key) ? replacement[key] : Json(nullptr);
}

void fill_table(Json& element, const Json& replacement) {
  Json columns = Json::array();
  for (const auto& cell : replacement["columns"]) columns.push_back(visual_table_cell_element(cell));
  Json rows = Json::array();
  for (const auto& row : replacement["rows"]) {
    Json cells = Json::array();
    for (const auto& cell : row) cells.push_back(visual_table_cell_element(cell));
    rows.push_back(std::move(cells));
  }
  // Counted before the moves below empty the local arrays. The extracted size is the upper limit
  // and its half the lower one: 4 columns and 5 rows allow 2 to 4 columns and 3 to 5 rows.
  const long long column_count = static_cast<long long>(columns.size());
  const long long row_count = static_cast<long long>(rows.size());
  element["columns"] = std::move(columns);
  element["rows"] = std::move(rows);
  element["min_columns"] = half_rounded_down(column_count);
  element["max_columns"] = column_count;
  element["min_rows"] = half_rounded_down(row_count);
  element["max_rows"] = row_count;
}

void fill_text_list(Json& element, const Json& replacement) {
  for (const char* key : {"marker", "font", "gap", "marker_gap"}) element[key] = replacement[key];
  Json items = Json::array();
  // Starting at 1 gives an empty list, or one of blank items, a length range of 1 to 1. Otherwise
  // the longest item decides: 13 characters give 7 to 13. Code points are counted, so a letter
  // stored in two bytes counts once.
  long long longest = 1;
  for (const auto& item : replacement["items"]) {
    items.push_back(single_run(item));
    longest = std::max<long long>(longest, static_cast<long long>(util::utf8::code_point_count(item.get<std::string>())));
  }
  const long long count = static_cast<long long>(items.size());
  element["items"] = std::move(items);
  element["min_items"] = half_rounded_down(count);
  element["max_items"] = count;
  element["min_item_length"] = half_rounded_down(longest);
  element["max_item_length"] = longest;
}

// Images of the slide itself and icons of the installed icon set; nothing a model can point
// elsewhere with.
std::function<bool(const std::string&)> known_asset_predicate(const Json& source_elements) {
  std::set<std::string> slide_images;
  walk_source_elements(source_elements, [&](const std::string&, const Json& element) {
    if (element_type(element) == "image" && element.contains("data") && element["data"].is_string())
      slide_images.insert(element["data"].get<std::string>());
  });
  return [slide_images = std::move(slide_images)](const std::string& url) {
    if (slide_images.count(url)) return true;
    constexpr std::string_view icons = "/static/icons/";
    // Besides the prefix, the URL may not contain a parent step, a double slash, a query, a
    // fragment, a backslash or a percent escape. "/static/icons/star.svg" is accepted,
    // "/static/icons/../star.svg" is not.
    return url.compare(0, icons.size(), icons) == 0 && url.find("..") == std::string::npos &&
           url.find("//") == std::string::npos && url.find_first_of("?#\\%") == std::string::npos;
  };
}

}  // namespace

void validate_visual_data_replacement_plan(const VisualDataReplacementPlan& plan,
                                           const std::set<std::string>& candidate_paths, const Json& source_elements) {
  const Json dumped = records::dump(plan);
  for (const auto& replacement : dumped["replacements"]) validate_replacement(replacement, candidate_paths, source_elements);
}

bool chart_target_is_covered_by_later_raster(const Json& target, const std::string& path, const Json& source_elements) {
  if (!is_top_level_path(path) || !ends_with(image_data_stem(target), ".svg")) return false;
  const MaybeBounds target_bounds = element_bounds(target);
  if (!target_bounds || target_bounds->area() <= 0) return false;
  const size_t index = semantic_path_top_level_index(path);
  for (size_t later = index + 1; later < source_elements.size(); ++later) {
    const Json& element = source_elements[later];
    if (!is_raster_stem(image_data_stem(element))) continue;
    const MaybeBounds bounds = element_bounds(element);
    // Each raster is measured alone against the SVG's area. Over a 200x100 SVG, one raster
    // overlapping 160x100 reaches 0.8 and counts; two that overlap one half each do not add up.
    if (bounds && intersection_area(*target_bounds, *bounds) / target_bounds->area() >= RASTER_COVERAGE) return true;
  }
  return false;
}

Json visual_table_cell_element(const Json& cell) {
  Json element = Json::object();
  // Null and absent styling are treated alike and leave no key behind, so the font test below
  // needs only contains.
  for (const char* key : {"color", "font", "alignment"})
    if (cell.contains(key) && !cell[key].is_null()) element[key] = cell[key];
  Json run{{"text", cell.value("text", std::string())}};
  if (element.contains("font")) run["font"] = element["font"];
  element["runs"] = Json::array({std::move(run)});
  return element;
}

Json visual_data_replacement_element(const Json& target, const Json& replacement) {
  const std::string kind = kind_of(replacement);
  const MaybeBounds anchor_bounds = element_bounds(target);
  if (!anchor_bounds)
    throw records::ValueError("replacement target has no bounds: " + replacement.value("path", std::string()));
  Json element = Json::object();
  if (kind == "text-list") {
    element["position"] = bounds_position(*anchor_bounds);
    element["size"] = bounds_size(*anchor_bounds);
  } else {
    element["position"] = replacement["position"];
    element["size"] = replacement["size"];
  }
  const auto name = target.find("name");
  element["name"] = name != target.end() && name->is_string() && !name->get<std::string>().empty() ? *name : Json(kind);
  element["decorative"] = false;
  if (const auto rotation = target.find("rotation"); rotation != target.end() && rotation->is_number())
    element["rotation"] = *rotation;
  if (kind == "chart") {
    element["type"] = "chart";
    fill_chart(element, replacement);
  } else if (kind == "table") {
    element["type"] = "table";
    fill_table(element, replacement);
  } else if (kind == "text-list") {
    element["type"] = "text-list";
    fill_text_list(element, replacement);
  } else if (kind == "infographic") {
    element["type"] = "infographic";
    element["data"] = renderer_infographic_data(replacement["data"]);
    element["colors"] = replacement["colors"];
    element["text_color"] = replacement["text_color"];
  } else {
    throw records::ValueError("unsupported visual data replacement kind: " + kind);
  }
  return element;
}

slides::RawSlideLayout apply_visual_data_replacement_plan(const slides::RawSlideLayout& source_layout,
                                                          const VisualDataReplacementPlan& plan) {
  records::DumpOptions options;
  options.exclude_none = true;
  Json slide = records::dump(source_layout, options);
  Json& elements = slide["elements"];
  // Built before the loop, because the loop overwrites consumed elements and anchors. An icon
  // taken from a consumed image must still be recognised as belonging to this slide.
  const auto is_known_asset = known_asset_predicate(elements);
  const Json replacements = records::dump(plan)["replacements"];
  for (const auto& replacement : replacements) {
    for (const auto& consumed : replacement.value("consumed_paths", Json::array())) {
      const std::string consumed_path = consumed.get<std::string>();
      if (!is_top_level_path(consumed_path))
        throw records::ValueError("visual replacement consumed_paths must reference top-level source elements: " +
                                  consumed_path);
      element_at_semantic_path(elements, consumed_path) =
          Json{{"type", "group"}, {"children", Json::array()}, {"name", CONSUMED_VISUAL_SOURCE_NAME}};
    }
    Json& target = element_at_semantic_path(elements, replacement["path"].get<std::string>());
    // Built as a separate value while target still holds the old element, whose name, rotation and
    // bounds it reads. Only afterwards is the old element overwritten.
    Json element = visual_data_replacement_element(target, replacement);
    // Only the infographic branch sets "data", so other kinds skip this. Calling
    // visual_data_replacement_element directly returns the URLs as the model gave them; they are
    // filtered here.
    if (element.contains("data")) confine_infographic_asset_urls(element["data"], is_known_asset);
    target = std::move(element);
  }
  return records::parse<slides::RawSlideLayout>(slide);
}

}  // namespace qv::template_creation
