/*
 * Edits the component list of one slide: adding, deleting, updating, grouping, ungrouping,
 * duplicating and reordering. Each entry point that takes the store opens a DeckWrite first, then
 * loads the slide, edits the components array inside its UI tree and saves the whole tree back.
 * The array order is the layer order, with index 0 at the back, so the places where items are
 * inserted matter. A slide that cannot be loaded or a component that is not found yields an
 * ordinary JSON answer, while an unusable request goes through refuse(), which the code after it
 * relies on not to return.
 */
#include "chat/deck_store/component_operations.hpp"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "chat/deck_store/component_geometry.hpp"
#include "chat/deck_store/stage_fit.hpp"
#include "chat/deck_store/ui_components.hpp"
#include "chat/deck_store/ui_text_sync.hpp"
#include "chat/elements/chart_normalize.hpp"
#include "chat/elements/component_ungroup.hpp"
#include "chat/elements/element_validation.hpp"
#include "chat/elements/image_assets.hpp"
#include "chat/elements/json_values.hpp"
#include "chat/model_facing_error.hpp"
#include "core/db/deck_write.hpp"
#include "util/utf8.hpp"

namespace qv::chat {
namespace {

// A missing or null id reads as empty, and an id that is not a string goes through plain_text, so
// ids of other JSON types can still be compared as text.
std::string id_text(const Json& component) {
  const Json* id = member(component, "id");
  if (!id || id->is_null()) return "";
  return id->is_string() ? id->get<std::string>() : plain_text(*id).value_or("");
}

std::string slide_text(long long index) { return std::to_string(index + 1); }

// Answers carry both the zero-based index and the one-based slide number, so index 0 is reported
// as slide 1.
Json result(std::string_view flag, bool value, long long index) {
  Json out = Json::object();
  out[std::string(flag)] = value;
  out["index"] = index;
  out["slide_number"] = index + 1;
  return out;
}

Json not_found(const std::string& id, long long index) {
  Json out = result("updated", false, index);
  out["message"] = "Component '" + id + "' was not found.";
  return out;
}

// Inserted and replacing components: text synced, default chart or table box, charts
// normalised with the deck theme, then fitted to the stage.
void normalize_inserted_component(Json& component, const Json& theme) {
  sync_ui_text_fields(component);
  normalize_added_visual_block(component);
  normalize_chart_tree(component, theme);
  // Last on purpose: the fit has to see the default boxes and normalised charts that the steps
  // above put in place.
  fit_component_to_stage(component);
}

Json px_point(Px x, Px y) { return Json{{"x", x.to_json()}, {"y", y.to_json()}}; }

// ----- the actions; each edits `ui` and returns its answer, or a refusal with saved = false --

struct Outcome {
  // The answer goes back to the caller either way. Paths that leave the components as they were
  // set save to false, which makes update_slide_ui_component skip the write.
  Json answer;
  bool save = true;
};

// Applies up to three changes in a fixed order: replacement, resize, position. Each works on the
// result of the one before, so a requested size is measured against the replacement's contents,
// and an explicit position wins over the one the replacement brought or inherited.
Outcome update_component(Json& components, const SlideComponentUpdate& u, long long index, const Json& theme) {
  auto found = find_ui_component(components, u.component_id);
  if (!found) return {not_found(u.component_id, index), false};
  Json& component = *found->component;
  bool changed = false;
  if (!u.replacement_component.is_null()) {
    const Json* elements = member(u.replacement_component, "elements");
    if (!elements || !elements->is_array()) refuse("replacement component must include elements.");
    // Prepared as a copy and moved over the old component only at the end, because the old one
    // still supplies the description and position defaults.
    Json replacement = u.replacement_component;
    normalize_image_tree(replacement);
    validate_chart_insert_tree(replacement);
    // The component keeps its identity: whatever id the replacement carries is overwritten with
    // the requested one.
    replacement["id"] = u.component_id;
    // Only an absent key is inherited; one that is present but null stays null. If the old
    // component lacks the key too, it is written as null.
    if (!replacement.contains("description")) replacement["description"] = component.value("description", Json());
    if (!replacement.contains("position")) replacement["position"] = component.value("position", Json());
    // A component's box is derived from its elements, so a stored size would be a second,
    // conflicting source.
    replacement.erase("size");
    normalize_inserted_component(replacement, theme);
    component = std::move(replacement);
    changed = true;
  }
  // A resize counts as a change only if it scaled something. Asking for just the size the contents
  // already have therefore ends in the refusal below.
  if (!u.size.is_null() && scale_component_contents_for_resize(component, u.size)) changed = true;
  if (!u.position.is_null()) {
    // The position is replaced whole, and a coordinate that is missing or not numeric becomes 0
    // instead of keeping its old value: {"x": 50} moves the component to (50, 0).
    component["position"] = {{"x", finite_number(member(u.position, "x")).value_or(0.0)},
                             {"y", finite_number(member(u.position, "y")).value_or(0.0)}};
    changed = true;
  }
  if (!changed) refuse("No component geometry update was provided.");
  Json out = result("updated", true, index);
  out["component_id"] = u.component_id;
  out["position"] = component.value("position", Json());
  // Measured after all changes, so the caller sees the final geometry. The box is null when the
  // component has no numeric position or no measurable contents.
  const auto box = ui_component_box(component);
  out["box"] = box ? box_json(*box) : Json();
  out["message"] = "Updated component '" + u.component_id + "' on slide " + slide_text(index) + ".";
  return {std::move(out)};
}

// A grouped element keeps its place on the stage: its offset from the group's origin is its
// component's offset plus its own position. A vector has no position of its own (its points are
// its geometry), so its points move by the component's offset instead.
Json grouped_element(const Json& element, Px dx, Px dy) {
  // With the group's origin at x 100 and the component at x 140, dx is 40. An element at local x
  // 10 becomes 50 in the group, and 100 + 50 is the same stage x as 140 + 10.
  Json copy = element;
  if (util::utf8::ascii_lower(element.value("type", Json("")).is_string() ? element["type"].get<std::string>() : "") ==
      "vector") {
    if (Json* points = member(copy, "points"); points && points->is_array())
      for (auto& point : *points) {
        auto x = px_number(member(point, "x"));
        auto y = px_number(member(point, "y"));
        if (!x || !y) continue;
        point["x"] = (*x + dx).to_json();
        point["y"] = (*y + dy).to_json();
      }
    return copy;
  }
  const Json* position = member(element, "position");
  if (position && position->is_object()) {
    const Px x = px_number(member(*position, "x")).value_or(Px{});
    const Px y = px_number(member(*position, "y")).value_or(Px{});
    copy["position"] = px_point(dx + x, dy + y);
  } else {
    // Without a position object the element sits at its component's origin, as element_local_box
    // also assumes, so the offset alone is its new place.
    copy["position"] = px_point(dx, dy);
  }
  return copy;
}

// Merges the requested components into one. All checks come before the components array is
// replaced, so a refusal leaves it as it was.
Outcome group_components(Json& components, const SlideComponentUpdate& u, long long index) {
  std::vector<std::string> requested;
  const auto want = [&](const std::string& id) {
    // Empty and repeated ids are dropped, so asking for "a" twice counts as one component and is
    // refused below. The order of first mention is kept for the answer.
    if (!id.empty() && std::find(requested.begin(), requested.end(), id) == requested.end()) requested.push_back(id);
  };
  want(u.component_id);
  for (const auto& id : u.component_ids) want(id);
  if (requested.size() < 2) refuse("Grouping requires at least two component ids.");

  // Indices are collected in array order, not in request order, so the merged elements keep their
  // back-to-front layering. If several components share a requested id, they are all taken.
  std::vector<size_t> taken;
  std::set<std::string> seen;
  for (size_t i = 0; i < components.size(); ++i) {
    if (!components[i].is_object()) continue;
    const std::string id = id_text(components[i]);
    if (std::find(requested.begin(), requested.end(), id) == requested.end()) continue;
    taken.push_back(i);
    seen.insert(id);
  }
  // Every id without a match is gathered, so a single refusal names them all.
  std::string missing;
  for (const auto& id : requested)
    if (!seen.count(id)) missing += (missing.empty() ? "" : ", ") + id;
  if (!missing.empty()) refuse("Component(s) not found: " + missing);

  // The group's origin is the smallest x and the smallest y among the boxes, which may come from
  // different components: boxes at (100, 80) and (140, 50) give (100, 50).
  std::optional<Px> left, top;
  for (size_t i : taken) {
    const auto box = ui_component_box(components[i]);
    if (!box) refuse("Cannot group components without valid derived bounds.");
    left = left ? px_min(*left, box->x) : box->x;
    top = top ? px_min(*top, box->y) : box->y;
  }
  Json elements = Json::array();
  for (size_t i : taken) {
    const Json& component = components[i];
    // The reads of position, x and y are unchecked because the loop above has already refused any
    // component without a derived box, and a box needs a numeric position.
    const Json& position = component["position"];
    const Px dx = *px_number(member(position, "x")) - *left;
    const Px dy = *px_number(member(position, "y")) - *top;
    if (const Json* list = member(component, "elements"); list && list->is_array())
      for (const auto& element : *list)
        if (element.is_object()) elements.push_back(grouped_element(element, dx, dy));
  }
  if (elements.empty()) refuse("Cannot group components with no elements.");

  Json rest = Json::array();
  for (size_t i = 0; i < components.size(); ++i)
    if (std::find(taken.begin(), taken.end(), i) == taken.end()) rest.push_back(components[i]);
  Json group = Json::object();
  // The id is made unique against the remaining components only, so the group can take over the id
  // of a component it absorbs.
  group["id"] = unique_ui_component_id(u.component_id.empty() ? std::string("group") : u.component_id, rest);
  group["description"] = "Grouped component";
  group["position"] = px_point(*left, *top);
  group["elements"] = std::move(elements);
  // Copied out before the group is moved into the array below, since the answer still needs it.
  const std::string group_id = group["id"];
  // Nothing before the first taken index was removed, so that index is still right in the shorter
  // list. Grouping B and D in A, B, C, D gives A, group, C.
  rest.insert(rest.begin() + static_cast<std::ptrdiff_t>(taken.front()), std::move(group));
  components = std::move(rest);

  Json out = result("updated", true, index);
  out["action"] = "grouped";
  out["component_id"] = group_id;
  out["grouped_component_ids"] = requested;
  out["message"] = "Grouped " + std::to_string(taken.size()) + " components on slide " + slide_text(index) + ".";
  return {std::move(out)};
}

// Replaces one component with the separate components made from its elements. The request is
// refused when no parts come back, and the array is not touched before that check.
Outcome ungroup_component(Json& components, const SlideComponentUpdate& u, long long index) {
  auto found = find_ui_component(components, u.component_id);
  if (!found) return {not_found(u.component_id, index), false};
  // The component's own id is left out of the used ids because it is about to disappear; the ids
  // of the others must not be given to the new parts.
  std::set<std::string> used;
  for (size_t i = 0; i < components.size(); ++i)
    if (i != found->index && components[i].is_object()) used.insert(id_text(components[i]));
  Json created = ungrouped_components_from_component(*found->component, found->index, used);
  if (!created.is_array() || created.empty()) refuse("Component does not contain safely separable elements.");
  Json ids = Json::array();
  for (const auto& c : created) ids.push_back(c.value("id", Json()));
  components.erase(components.begin() + static_cast<std::ptrdiff_t>(found->index));
  // The parts go in where the original was, so they keep its layer relative to the rest: splitting
  // B in A, B, C gives A, B1, B2, C.
  components.insert(components.begin() + static_cast<std::ptrdiff_t>(found->index), created.begin(), created.end());

  Json out = result("updated", true, index);
  out["action"] = "ungrouped";
  out["component_id"] = u.component_id;
  out["created_component_ids"] = std::move(ids);
  out["message"] = "Ungrouped component '" + u.component_id + "' on slide " + slide_text(index) + ".";
  return {std::move(out)};
}

Outcome duplicate_component(Json& components, const SlideComponentUpdate& u, long long index) {
  auto found = find_ui_component(components, u.component_id);
  if (!found) return {not_found(u.component_id, index), false};
  Json copy = *found->component;
  // Checked against the full list, source included, because the source stays on the slide.
  copy["id"] = unique_ui_component_id(u.component_id + "_copy", components);
  // The copy is shifted by 16 in both directions so that it does not lie exactly over its source:
  // (100, 40) becomes (116, 56). A position that is not an object is copied unchanged.
  if (Json* position = member(copy, "position"); position && position->is_object()) {
    for (const char* key : {"x", "y"}) {
      const Px value = px_number(member(*position, key)).value_or(Px{});
      (*position)[key] = (value + Px{16, true}).to_json();
    }
  }
  const std::string copy_id = copy["id"];
  // Inserted right above the source. The insertion may move the array's storage, so
  // found->component must not be used after this point.
  components.insert(components.begin() + static_cast<std::ptrdiff_t>(found->index + 1), std::move(copy));

  Json out = result("updated", true, index);
  out["action"] = "duplicated";
  out["component_id"] = copy_id;
  out["source_component_id"] = u.component_id;
  out["message"] = "Duplicated component '" + u.component_id + "' on slide " + slide_text(index) + ".";
  return {std::move(out)};
}

Outcome reorder_component(Json& components, const SlideComponentUpdate& u, const std::string& action,
                          long long index) {
  auto found = find_ui_component(components, u.component_id);
  if (!found) return {not_found(u.component_id, index), false};
  const size_t n = components.size();
  const size_t i = found->index;
  size_t target = i;
  if (n > 1) {
    if (action == "send-to-back") target = 0;
    else if (action == "send-backward") target = i == 0 ? 0 : i - 1;
    else if (action == "bring-forward") target = std::min(n - 1, i + 1);
    else target = n - 1;
  }
  // Already at the requested end, or the only component: answered with updated = false and not
  // saved.
  if (target == i) {
    Json out = result("updated", false, index);
    out["action"] = action;
    out["component_id"] = u.component_id;
    out["message"] = "Component '" + u.component_id + "' is already at that layer.";
    return {std::move(out), false};
  }
  Json moving = std::move(components[i]);
  // The target is the final index, counted after the removal, so it needs no correction. Bringing
  // A forward in A, B, C gives target 1: removal leaves B, C, and the insertion gives B, A, C.
  components.erase(components.begin() + static_cast<std::ptrdiff_t>(i));
  components.insert(components.begin() + static_cast<std::ptrdiff_t>(target), std::move(moving));

  Json out = result("updated", true, index);
  out["action"] = action;
  out["component_id"] = u.component_id;
  out["component_index"] = target;
  out["message"] = "Reordered component '" + u.component_id + "' on slide " + slide_text(index) + ".";
  return {std::move(out)};
}

// The id a new component gets: its own when free, else "{base}_{k}" from k = count + 1.
std::string added_component_id(const Json& component, const Json& components) {
  std::set<std::string> used;
  for (const auto& c : components)
    if (c.is_object()) used.insert(id_text(c));
  const std::string own = util::utf8::strip(id_text(component));
  if (!own.empty() && !used.count(own)) return own;
  const std::string base = own.empty() ? std::string("component") : own;
  // Starting at count + 1 usually finds a free number at once: with three components and "title"
  // taken, the new id is "title_4". The loop ends because the used ids are finite.
  for (size_t k = components.size() + 1;; ++k) {
    std::string candidate = base + "_" + std::to_string(k);
    if (!used.count(candidate)) return candidate;
  }
}

}  // namespace

// Maps the requested action to one of eight names. Matching is exact, case included, and an absent
// or unknown action becomes "update", so it is then refused unless it also brings a replacement,
// size or position that changes something.
std::string normalize_component_action(const std::optional<std::string>& action) {
  if (!action) return "update";
  static const std::pair<const char*, const char*> aliases[] = {{"bringToFront", "bring-to-front"},
                                                                {"bringForward", "bring-forward"},
                                                                {"sendBackward", "send-backward"},
                                                                {"sendToBack", "send-to-back"}};
  for (const auto& [camel, kebab] : aliases)
    if (*action == camel) return kebab;
  for (const char* known : {"update", "group", "ungroup", "duplicate", "bring-to-front", "bring-forward",
                            "send-backward", "send-to-back"})
    if (*action == known) return known;
  return "update";
}

Json update_slide_ui_component(PresentationChatMemoryLayer& store, const SlideComponentUpdate& update) {
  // The slide is read inside the deck's write, so an edit of the same slide made meanwhile on
  // another server is never written over with the tree read before it.
  core::db::DeckWrite write(store.session(), store.presentation_id());
  auto loaded = store.load_editable_slide(update.index, "updated");
  if (!loaded.found()) return loaded.refusal;
  Json ui = std::move(loaded.ui);
  // The actions edit through this reference, so the tree in ui already holds their result when it
  // is saved.
  Json& components = ui["components"];
  const long long index = loaded.slide->index;
  const std::string action = normalize_component_action(update.action);
  Outcome outcome;
  if (action == "group") outcome = group_components(components, update, index);
  else if (action == "ungroup") outcome = ungroup_component(components, update, index);
  else if (action == "duplicate") outcome = duplicate_component(components, update, index);
  else if (action == "update") outcome = update_component(components, update, index, store.get_current_theme());
  else outcome = reorder_component(components, update, action, index);
  if (outcome.save) store.save_slide_ui(*loaded.slide, std::move(ui));
  return outcome.answer;
}

Json add_slide_ui_component(PresentationChatMemoryLayer& store, long long index, const Json& component_in,
                            std::optional<long long> insert_index) {
  // Opened before the slide is loaded, for the same reason as in update_slide_ui_component: the
  // tree that is edited must be the one the write covers.
  core::db::DeckWrite write(store.session(), store.presentation_id());
  auto loaded = store.load_editable_slide(index, "added");
  if (!loaded.found()) return loaded.refusal;
  if (!component_in.is_object()) refuse("component must be a JSON object.");
  const Json* elements = member(component_in, "elements");
  // Stricter than a replacement in update_component, which accepts an empty list.
  if (!elements || !elements->is_array() || elements->empty()) refuse("component.elements must be a non-empty list.");
  Json ui = std::move(loaded.ui);
  Json& components = ui["components"];
  Json component = component_in;
  normalize_image_tree(component);
  validate_chart_insert_tree(component);
  // Settled before the description, whose default text contains it.
  const std::string id = added_component_id(component, components);
  component["id"] = id;
  if (!component.contains("description")) component["description"] = "Component " + id + " added via assistant.";
  normalize_inserted_component(component, store.get_current_theme());
  const long long count = static_cast<long long>(components.size());
  // An index outside the list is clamped: with three components, 99 becomes 3 and -1 becomes 0.
  // Without an index the component goes on top.
  const long long at = insert_index ? std::clamp<long long>(*insert_index, 0, count) : count;
  components.insert(components.begin() + at, std::move(component));

  const long long slide_index = loaded.slide->index;
  store.save_slide_ui(*loaded.slide, std::move(ui));
  Json out = result("added", true, slide_index);
  out["component_id"] = id;
  out["component_index"] = at;
  out["message"] = "Added component '" + id + "' to slide " + slide_text(slide_index) + ".";
  return out;
}

Json delete_slide_ui_component(PresentationChatMemoryLayer& store, long long index, const std::string& component_id) {
  core::db::DeckWrite write(store.session(), store.presentation_id());
  auto loaded = store.load_editable_slide(index, "deleted");
  if (!loaded.found()) return loaded.refusal;
  Json ui = std::move(loaded.ui);
  Json& components = ui["components"];
  const long long slide_index = loaded.slide->index;
  Json kept = Json::array();
  // Only string ids are compared, without conversion, and every component with this id is removed,
  // not just the first.
  for (auto& c : components)
    if (!(c.is_object() && c.contains("id") && c["id"].is_string() && c["id"].get<std::string>() == component_id))
      kept.push_back(std::move(c));
  // The loop has moved the survivors out of the old array but has not shortened it, so the sizes
  // still tell whether anything matched. If nothing did, the emptied tree is simply dropped
  // without a save.
  if (kept.size() == components.size()) {
    Json out = result("deleted", false, slide_index);
    out["message"] = "Component '" + component_id + "' was not found on slide " + slide_text(slide_index) + ".";
    return out;
  }
  components = std::move(kept);
  store.save_slide_ui(*loaded.slide, std::move(ui));
  Json out = result("deleted", true, slide_index);
  out["component_id"] = component_id;
  out["message"] = "Deleted component '" + component_id + "' from slide " + slide_text(slide_index) + ".";
  return out;
}

}  // namespace qv::chat
