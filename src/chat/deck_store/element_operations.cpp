/*
 * Updates, adds and deletes single elements in a slide's UI tree. Each operation opens a
 * DeckWrite, loads a copy of the tree, changes it in memory and hands it to save_slide_ui as the
 * last step that can fail, so a refusal or exception on the way leaves the stored tree alone. An
 * update may also need a generated picture: it then throws PictureNeeded out of the held deck, the
 * picture is made, and the whole update runs again from a new read. The geometry helpers treat
 * vectors apart, because a vector's place and size come from its points.
 */
#include "chat/deck_store/element_operations.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "chat/deck_store/component_geometry.hpp"
#include "chat/deck_store/deck_assets.hpp"
#include "chat/deck_store/stage_fit.hpp"
#include "chat/deck_store/ui_components.hpp"
#include "chat/deck_store/ui_text_sync.hpp"
#include "chat/elements/chart_normalize.hpp"
#include "chat/elements/content_update_request.hpp"
#include "chat/elements/element_paths.hpp"
#include "chat/elements/element_style_patch.hpp"
#include "chat/elements/element_validation.hpp"
#include "chat/elements/image_assets.hpp"
#include "chat/elements/json_values.hpp"
#include "chat/elements/sibling_style.hpp"
#include "chat/elements/table_updates.hpp"
#include "chat/elements/text_updates.hpp"
#include "chat/elements/visual_updates.hpp"
#include "chat/model_facing_error.hpp"
#include "core/db/deck_write.hpp"
#include "slides/text_run_records.hpp"
#include "util/utf8.hpp"

namespace qv::chat {
namespace {

// Only JSON null means "not given". An empty string, an empty array or 0 is a given value and
// takes part in the update.
bool given(const Json& value) { return !value.is_null(); }

// A missing or non-string type gives an empty string, which matches none of the type names
// compared below.
std::string type_text(const Json& element) {
  const Json* type = member(element, "type");
  return type && type->is_string() ? type->get<std::string>() : std::string();
}

Json or_null(const Json* value) { return value ? *value : Json(); }

// Reports both countings: index 4 comes with slide_number 5.
Json slide_numbers(Json out, long long index) {
  out["index"] = index;
  out["slide_number"] = index + 1;
  return out;
}

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(); }

// "$$x$$" and "\[x\]" lose their delimiters when longer than the delimiters alone.
void update_math_element(Json& element, const Json& text) {
  // Text that is not a string goes through plain_text; when that yields nothing, the result is
  // empty and is refused below.
  std::string latex = util::utf8::strip(text.is_string() ? text.get<std::string>() : plain_text(text).value_or(""));
  const size_t length = util::utf8::code_point_count(latex);
  const auto wrapped = [&](std::string_view open, std::string_view close) {
    // The length test keeps the two delimiters from overlapping or enclosing nothing: "$$$$" has 4
    // code points and stays as it is. It also keeps size() - 4 below from wrapping, since there
    // are at least as many bytes as code points.
    return length > 4 && latex.rfind(open, 0) == 0 && latex.size() >= close.size() &&
           latex.compare(latex.size() - close.size(), close.size(), close) == 0;
  };
  // "$$x$$" is 5 bytes, so substr(2, 1) leaves "x". The second strip matters for input such as "$$
  // $$", which becomes empty here and is refused on the next line.
  if (wrapped("$$", "$$") || wrapped("\\[", "\\]")) latex = util::utf8::strip(latex.substr(2, latex.size() - 4));
  if (latex.empty()) refuse("Math expressions cannot be empty.");
  element["latex"] = util::utf8::prefix(latex, slides::LATEX_MAX_LENGTH);
}

// A picture that an element update asks for, by kind and prompt. Pictures come from outside
// services that may take minutes, so they are made before the deck is held: an update that
// finds it needs one it does not have gives up the deck (PictureNeeded), has it made, and runs
// again on the slide as it is then.
struct PictureRequest {
  bool icon = false;
  std::string prompt;
  // The ordering is what std::map needs of its key. It covers both members, so the same prompt
  // asked for as an icon and as an image makes two separate entries.
  auto operator<=>(const PictureRequest&) const = default;
};
using MadePictures = std::map<PictureRequest, std::string>;

// Thrown from deep inside an attempt. Unwinding destroys that attempt's DeckWrite and its
// half-edited copy before the handler in update_slide_ui_element starts making the picture.
struct PictureNeeded {
  PictureRequest request;
};

void update_image_element(const MadePictures& pictures, Json& element, const SlideElementUpdate& update) {
  auto payload = resolve_image_update_payload(given(update.text) ? &update.text : nullptr,
                                              given(update.items) ? &update.items : nullptr);
  if (!payload) return;
  // A string that does not look like an asset reference is taken as a prompt. It is stripped
  // before the lookup, so " red car " and "red car" share one picture, and the stripped text is
  // also what the element keeps as its prompt.
  if (payload->is_string() && !looks_like_asset_reference(payload->get<std::string>())) {
    const PictureRequest request{is_icon_element(element), util::utf8::strip(payload->get<std::string>())};
    const auto made = pictures.find(request);
    if (made == pictures.end()) throw PictureNeeded{request};
    element["data"] = made->second;
    element["prompt"] = request.prompt;
    return;
  }
  apply_image_element_value(element, *payload);
}

// Chooses the updater by exact, case-sensitive type name and refuses any type not listed. For a
// table, a whole-table update wins and a cell update sent with it is ignored.
void apply_content_update(const MadePictures& pictures, Json& element, const std::string& type,
                          const SlideElementUpdate& update, const Json& theme) {
  if (type == "text") update_text_element(element, update.text.is_string() ? update.text.get<std::string>()
                                                                           : plain_text(update.text).value_or(""));
  else if (type == "math") update_math_element(element, update.text);
  else if (type == "text-list") update_text_list_element(element, update.items);
  else if (type == "table") {
    if (given(update.table)) update_table_element(element, update.table);
    else update_table_cell(element, update.table_cell);
  } else if (type == "chart") update_chart_element(element, update.chart, theme);
  else if (type == "vector") update_vector_element(element, update.vector);
  else if (type == "infographic") update_infographic_element(element, update.infographic);
  else if (type == "image") update_image_element(pictures, element, update);
  else refuse("Element type '" + type + "' is not content-editable.");
}

// Builds a fresh object with just the two members. A missing or non-numeric one becomes 0.0 and is
// not taken from the element: a position of {"x": 5} gives x 5.0 and y 0.0.
Json float_point(const Json& value, const char* a, const char* b) {
  Json out = Json::object();
  out[a] = finite_number(member(value, a)).value_or(0.0);
  out[b] = finite_number(member(value, b)).value_or(0.0);
  return out;
}

// Positions of one path step such as "elements[3]"; nullopt for anything else.
std::optional<std::pair<std::string, size_t>> indexed_step(std::string_view step) {
  const size_t open = step.find('[');
  // The shortest accepted step has one digit between the brackets. For "elements[3]" the bracket
  // is at 8 and the size is 11, which just passes; "elements[]" has size 10 and fails. In
  // "elements[1][2]" the digits would be "1][2", which the loop rejects.
  if (open == std::string_view::npos || step.size() < open + 3 || step.back() != ']') return std::nullopt;
  std::string key(step.substr(0, open));
  std::string_view digits = step.substr(open + 1, step.size() - open - 2);
  size_t index = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    if (index > (SIZE_MAX - 9) / 10) return std::nullopt;  // names no entry of any real list
    index = index * 10 + static_cast<size_t>(c - '0');
  }
  return std::make_pair(std::move(key), index);
}

// The result has at least one step, even for an empty path, so callers may use back() without a
// check. The steps are views into path and must not outlive its text.
std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> steps;
  size_t start = 0;
  while (true) {
    const size_t dot = path.find('.', start);
    steps.push_back(path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return steps;
    start = dot + 1;
  }
}

// No index means append. With 3 entries, -1 becomes 0 and 9 becomes 3, which is again the end, so
// the result is a valid insert position.
long long clamp_insert(std::optional<long long> insert_index, size_t size) {
  if (!insert_index) return static_cast<long long>(size);
  return std::clamp<long long>(*insert_index, 0, static_cast<long long>(size));
}

// A size member usable as the default box of a new component's element: the number when it is
// one and not zero, else the default.
Json size_or(const Json* size, const char* key, int fallback) {
  const Json* v = size ? member(*size, key) : nullptr;
  // Returns the original JSON value rather than the converted number, so an integer stays an
  // integer. A width of 0 counts as unusable and gives the fallback.
  if (auto n = finite_number(v); n && *n != 0) return *v;
  return fallback;
}

}  // namespace

void merge_ui_patch(Json& target, const Json& patch) {
  if (!patch.is_object()) return;
  if (!target.is_object()) target = Json::object();
  for (auto it = patch.begin(); it != patch.end(); ++it) {
    auto current = target.find(it.key());
    // Recurses only when both sides are objects. Patching {"font": {"size": 12, "bold": true}}
    // with {"font": {"size": 14}} keeps bold, while {"font": null} stores null under the key
    // instead of removing it.
    if (it.value().is_object() && current != target.end() && current->is_object()) merge_ui_patch(*current, it.value());
    else target[it.key()] = it.value();
  }
}

bool update_ui_box(Json& target, const Json& position, const Json& size) {
  if (given(position)) target["position"] = float_point(position, "x", "y");
  if (given(size)) target["size"] = float_point(size, "width", "height");
  return given(position) || given(size);
}

bool update_ui_element_box(Json& element, const Json& position, const Json& size) {
  if (util::utf8::ascii_lower(type_text(element)) != "vector") return update_ui_box(element, position, size);
  if (!given(position) && !given(size)) return false;
  const auto box = vector_box(element);
  Json* points = member(element, "points");
  if (!box || !points || !points->is_array()) refuse("Vector geometry requires at least two numeric points.");
  const double bx = box->x.value, by = box->y.value, bw = box->width.value, bh = box->height.value;
  // Unlike float_point, a missing or non-numeric member falls back to the current box, so a
  // position with only x leaves the vector's y where it is.
  const double tx = given(position) ? finite_number(member(position, "x")).value_or(bx) : bx;
  const double ty = given(position) ? finite_number(member(position, "y")).value_or(by) : by;
  const double tw = given(size) ? finite_number(member(size, "width")).value_or(bw) : bw;
  const double th = given(size) ? finite_number(member(size, "height")).value_or(bh) : bh;
  const double sx = tw / bw, sy = th / bh;
  Json moved = Json::array();
  for (const auto& point : *points) {
    auto x = finite_number(member(point, "x"));
    auto y = finite_number(member(point, "y"));
    // Points without two finite coordinates are dropped from the result; the others keep their
    // further members through the copy.
    if (!x || !y) continue;
    Json copy = point;
    // Maps the old box onto the new one. With a box at x 10 and width 100, moved to x 50 and width
    // 200, sx is 2 and a point at 60 lands on 50 + (60 - 10) * 2 = 150.
    copy["x"] = tx + (*x - bx) * sx;
    copy["y"] = ty + (*y - by) * sy;
    moved.push_back(std::move(copy));
  }
  *points = std::move(moved);
  if (given(size))
    if (Json* radii = member(element, "corner_radii"); radii && radii->is_array()) {
      // One factor serves both directions, the smaller of the two: with sx 2 and sy 0.5 a radius
      // of 8 becomes 4. The absolute values keep a negative scale from turning a radius negative.
      const double factor = std::min(std::fabs(sx), std::fabs(sy));
      for (auto& r : *radii)
        if (auto n = finite_number(r)) r = *n * factor;
    }
  // The points now carry the geometry, so a position or size left here would be a second,
  // conflicting statement of it.
  element.erase("position");
  element.erase("size");
  return true;
}

// Walks all steps but the last, then erases the entry the last one names:
// "components[0].elements[2].children[1]" goes to component 0, its element 2, and removes child 1.
// Every check comes before the erase, so false means an untouched tree. Later siblings move down
// by one, so paths to them obtained earlier no longer fit.
bool remove_element_at_path(Json& ui, std::string_view path) {
  const auto steps = split_path(path);
  const auto last = indexed_step(steps.back());
  if (!last || (last->first != "elements" && last->first != "children")) return false;
  Json* node = &ui;
  for (size_t i = 0; i + 1 < steps.size(); ++i) {
    // A "child" step has no index because it holds a single object. It can be passed through but
    // not be the last step, since that must be an elements[] or children[] entry.
    if (steps[i] == "child") {
      Json* child = member(*node, "child");
      if (!child || !child->is_object()) return false;
      node = child;
      continue;
    }
    const auto step = indexed_step(steps[i]);
    if (!step || (step->first != "components" && step->first != "elements" && step->first != "children")) return false;
    Json* list = member(*node, step->first);
    if (!list || !list->is_array() || step->second >= list->size() || !(*list)[step->second].is_object()) return false;
    node = &(*list)[step->second];
  }
  Json* list = member(*node, last->first);
  if (!list || !list->is_array() || last->second >= list->size()) return false;
  list->erase(list->begin() + static_cast<std::ptrdiff_t>(last->second));
  return true;
}

namespace {

// One attempt of update_slide_ui_element, from the read of the slide to its save, with the deck
// held throughout.
Json update_element_in_held_deck(PresentationChatMemoryLayer& store, const SlideElementUpdate& update,
                                 const MadePictures& pictures) {
  core::db::DeckWrite write(store.session(), store.presentation_id());
  auto loaded = store.load_editable_slide(update.index, "updated");
  if (!loaded.found()) return loaded.refusal;
  Json ui = std::move(loaded.ui);
  // This reference points into ui, so ui must not be moved away until the last use of element.
  Json& element = resolve_element_path(ui, update.element_path);
  std::string type = type_text(element);
  const Json theme = store.get_current_theme();

  bool changed = false;
  if (given(update.element_patch)) {
    // Checked before the merge, because a non-string type would leave the element with no readable
    // type for the steps below.
    if (const Json* patch_type = member(update.element_patch, "type"); patch_type && !patch_type->is_string())
      refuse("element.type must be a string when provided.");
    merge_ui_patch(element, update.element_patch);
    sync_ui_text_fields(element);
    apply_element_style_patch(element, update.element_patch);
    // Read again because the patch may have changed it. The content arguments below are then
    // applied to the new type, so one call can change the type and fill in matching content.
    type = type_text(element);
    if (type == "chart") normalize_chart_element(element, theme);
    changed = true;
  }
  const auto arg = [](const Json& v) { return given(v) ? &v : nullptr; };
  // Holds pointers to the members of update, not copies; a null pointer stands for an argument
  // that was not given.
  const ElementContentArgs content{arg(update.text),  arg(update.items),  arg(update.table_cell), arg(update.table),
                                   arg(update.chart), arg(update.vector), arg(update.infographic)};
  if (content_update_requested_for_type(type, content)) {
    apply_content_update(pictures, element, type, update, theme);
    changed = true;
  }
  // Called on its own and not joined to changed with ||, which would skip the geometry once a
  // patch or content had been applied.
  if (update_ui_element_box(element, update.position, update.size)) changed = true;
  if (!changed) refuse("No element content or geometry update was provided.");
  // Checks the combined result of patch, content and geometry. It runs before the save, so an
  // element it rejects is not stored.
  validate_current_element_model(element);

  Json out = Json::object();
  out["updated"] = true;
  out = slide_numbers(std::move(out), loaded.slide->index);
  out["component_id"] = optional_text(component_id_for_path(ui, update.element_path));
  out["element_path"] = update.element_path;
  out["element_type"] = type;
  // Null when the element has no such member, as for a vector whose points have just been moved.
  out["position"] = or_null(member(element, "position"));
  out["size"] = or_null(member(element, "size"));
  out["message"] = "Updated " + type + " content on slide " + std::to_string(loaded.slide->index + 1) + ".";
  // Comes after the report is filled: moving ui ends the life of element, and the save replaces
  // the slide row that the index was read from.
  store.save_slide_ui(*loaded.slide, std::move(ui));
  return out;
}

}  // namespace

Json update_slide_ui_element(PresentationChatMemoryLayer& store, const SlideElementUpdate& update) {
  // An update needs one picture at most; a second request means the slide changed between the
  // attempts, and a third gives up rather than chase a slide that keeps changing.
  constexpr int kAttempts = 3;
  // Kept across the attempts, so a picture made after the first one is still found if a later
  // attempt asks for it again.
  MadePictures pictures;
  for (int attempt = 1;; ++attempt) {
    try {
      return update_element_in_held_deck(store, update, pictures);
    } catch (const PictureNeeded& needed) {
      // Tested before generating, so at most two pictures are made in a call; a request from the
      // third attempt is refused.
      if (attempt == kAttempts) refuse("The slide changed while its picture was being made; try the update again.");
      const auto& request = needed.request;
      pictures[request] = request.icon ? generate_icon(store, request.prompt) : generate_image(store, request.prompt);
    }
  }
}

Json add_slide_ui_element(PresentationChatMemoryLayer& store, long long index, const Json& element_in,
                          const std::optional<std::string>& component_id, std::optional<long long> insert_index) {
  // The slide is read inside the deck's write: another server's edit of the same slide either
  // lands before this read or waits for this save.
  core::db::DeckWrite write(store.session(), store.presentation_id());
  auto loaded = store.load_editable_slide(index, "added");
  if (!loaded.found()) return loaded.refusal;
  if (!element_in.is_object()) refuse("element must be a JSON object.");
  Json ui = std::move(loaded.ui);
  Json element = element_in;
  normalize_image_tree(element);
  validate_chart_insert_tree(element);
  Json& components = ui["components"];

  std::string id;
  std::string path;
  Json* inserted = nullptr;
  if (component_id) {
    auto found = find_ui_component(components, *component_id);
    if (!found) return store_refusal("added", "Component '" + *component_id + "' was not found.");
    Json& target = *found->component;
    // A component without an elements member gets an empty list. A member that exists but is not a
    // list is refused, not overwritten.
    if (!target.contains("elements")) target["elements"] = Json::array();
    Json& elements = target["elements"];
    if (!elements.is_array()) refuse("Target component has no elements list.");
    const long long at = clamp_insert(insert_index, elements.size());
    elements.insert(elements.begin() + at, std::move(element));
    // Taken after the insert, since inserting may move the entries of the array in memory.
    inserted = &elements[static_cast<size_t>(at)];
    id = *component_id;
    path = "components[" + std::to_string(found->index) + "].elements[" + std::to_string(at) + "]";
  } else {
    // Without a component id the element gets a component of its own. The component takes over the
    // element's position, and the element itself goes to the component's origin.
    const std::string type = type_text(element);
    const Json* position = member(element, "position");
    if (position && !position->is_object()) position = nullptr;
    const Json* size = member(element, "size");
    if (size && !size->is_object()) size = nullptr;
    const bool vector = util::utf8::ascii_lower(type) == "vector";
    const auto box = vector ? vector_box(element) : std::nullopt;
    // Prefers the given position, then the vector's own point box, then the default. A vector
    // whose points start at x 40 and that has no position puts its component at 40; an element
    // with neither goes to 128.
    const auto coordinate = [&](const char* key, std::optional<Px> from_box, int fallback) -> Json {
      const Json* v = position ? member(*position, key) : nullptr;
      if (finite_number(v)) return *v;
      if (from_box) return from_box->to_json();
      return fallback;
    };
    Json component = Json::object();
    const Json* name = member(element, "name");
    // The id is based on the element's name, then its type, then the word "element".
    const std::string base = is_non_blank_text(name) ? name->get<std::string>()
                             : !type.empty()          ? type
                                                      : std::string("element");
    id = unique_ui_component_id(base, components);
    component["id"] = id;
    component["description"] = util::utf8::strip("Element " + type + " added via assistant.");
    component["position"] = {{"x", coordinate("x", box ? std::optional<Px>(box->x) : std::nullopt, 128)},
                             {"y", coordinate("y", box ? std::optional<Px>(box->y) : std::nullopt, 120)}};
    if (vector && box) {
      Json target_size;
      // A size counts only when both members are numbers. Otherwise target_size stays null and the
      // vector keeps the extent of its points.
      if (size && finite_number(member(*size, "width")) && finite_number(member(*size, "height"))) target_size = *size;
      update_ui_element_box(element, Json{{"x", 0}, {"y", 0}}, target_size);
    } else {
      // Runs after the component's position was read from the element: one given at (50, 60) ends
      // as a component at (50, 60) holding an element at (0, 0).
      element["position"] = {{"x", 0}, {"y", 0}};
      element["size"] = {{"width", size_or(size, "width", 320)}, {"height", size_or(size, "height", 120)}};
    }
    component["elements"] = Json::array({std::move(element)});
    normalize_added_visual_block(component);
    fit_component_to_stage(component);
    // Here insert_index counts components, while in the branch above it counts the elements of the
    // target component.
    const long long at = clamp_insert(insert_index, components.size());
    components.insert(components.begin() + at, std::move(component));
    inserted = &components[static_cast<size_t>(at)]["elements"][0];
    path = "components[" + std::to_string(at) + "].elements[0]";
  }
  adopt_slide_text_font(*inserted, components);
  // These last adjustments work through the pointer on the element already in the tree, so they
  // are part of what is saved.
  sync_ui_text_fields(*inserted);
  if (type_text(*inserted) == "chart") normalize_chart_element(*inserted, store.get_current_theme());

  // Copied before the save, which overwrites the slide row with the one read back.
  const long long slide_index = loaded.slide->index;
  store.save_slide_ui(*loaded.slide, std::move(ui));
  Json out = Json::object();
  out["added"] = true;
  out = slide_numbers(std::move(out), slide_index);
  out["component_id"] = id;
  out["element_path"] = path;
  out["message"] = "Added element on slide " + std::to_string(slide_index + 1) + ".";
  return out;
}

Json delete_slide_ui_element(PresentationChatMemoryLayer& store, long long index, const std::string& element_path) {
  core::db::DeckWrite write(store.session(), store.presentation_id());
  auto loaded = store.load_editable_slide(index, "deleted");
  if (!loaded.found()) return loaded.refusal;
  Json ui = std::move(loaded.ui);
  // A path that names no removable entry returns here, before the save, so nothing is written.
  if (!remove_element_at_path(ui, element_path))
    return store_refusal("deleted", "Could not delete element at '" + element_path +
                                        "'. Only indexed elements[] / children[] entries can be removed; to remove a "
                                        "whole component use deleteComponent.");
  const long long slide_index = loaded.slide->index;
  Json out = Json::object();
  out["deleted"] = true;
  out = slide_numbers(std::move(out), slide_index);
  // Looked up after the removal. That works on the component level because remove_element_at_path
  // does not erase components[] entries, so the one the path goes through is still there.
  out["component_id"] = optional_text(component_id_for_path(ui, element_path));
  out["element_path"] = element_path;
  out["message"] = "Deleted element '" + element_path + "' on slide " + std::to_string(slide_index + 1) + ".";
  // The report is complete by now but is returned only if the save does not throw.
  store.save_slide_ui(*loaded.slide, std::move(ui));
  return out;
}

}  // namespace qv::chat
