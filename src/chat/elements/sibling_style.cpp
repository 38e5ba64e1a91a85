/*
 * Picks existing table rows, cells and list items to copy formatting from, and fills in the font
 * fields that a new text, list or table lacks. The two sibling lookups return pointers into the
 * caller's JSON, so a result holds only while that array is unchanged; a table update feeds the
 * row found by the first into the second. The font step writes to the added element alone and
 * fills only gaps.
 */
#include "chat/elements/sibling_style.hpp"

#include <string>

#include <nlohmann/json.hpp>

namespace qv::chat {

const Json* sibling_row(const Json* rows, std::size_t r) {
  if (!rows || !rows->is_array() || rows->empty()) return nullptr;
  const std::size_t n = rows->size();
  std::size_t at = r;
  if (r >= n) {
    // The last drawn row with the same parity as r keeps the banding; one row alone is the style.
    at = n - 1;
    // With 4 rows, r = 5 takes row 3, while r = 4 steps back to row 2 to stay even. The n >= 2
    // test keeps a single row from stepping below index 0.
    if (n >= 2 && (at % 2) != (r % 2)) --at;
  }
  const Json& row = (*rows)[at];
  return row.is_array() ? &row : nullptr;
}

const Json* sibling_entry(const Json* entries, std::size_t i) {
  if (!entries || !entries->is_array() || entries->empty()) return nullptr;
  return &(*entries)[i < entries->size() ? i : entries->size() - 1];
}

namespace {

// The font an element's text is drawn in: its own, else its first run's.
const Json* text_font(const Json& element) {
  if (auto font = element.find("font"); font != element.end() && font->is_object()) return &*font;
  if (auto runs = element.find("runs"); runs != element.end() && runs->is_array() && !runs->empty() &&
                                        (*runs)[0].is_object())
    if (auto font = (*runs)[0].find("font"); font != (*runs)[0].end() && font->is_object()) return &*font;
  return nullptr;
}

}  // namespace

void adopt_slide_text_font(Json& added, const Json& components) {
  if (!added.is_object() || !components.is_array()) return;
  const std::string type = added.value("type", std::string());
  if (type != "text" && type != "text-list" && type != "table") return;
  const Json* own = text_font(added);
  const bool has_family = own && own->contains("family");
  const bool has_colour = own && own->contains("color");
  if (has_family && has_colour) return;
  const Json* found = nullptr;
  for (const auto& component : components) {
    if (!component.is_object()) continue;
    auto elements = component.find("elements");
    if (elements == component.end() || !elements->is_array()) continue;
    for (const auto& element : *elements) {
      if (&element == &added || !element.is_object() || element.value("type", std::string()) != "text") continue;
      const Json* font = text_font(element);
      // The loop does not stop here, so a later match replaces an earlier one. Family and colour
      // both come from this one font and are not gathered from two texts.
      if (font && (font->contains("family") || font->contains("color"))) found = font;
    }
  }
  if (!found) return;
  // Starting from a copy of the own font keeps its size and other fields. A font that was found on
  // the first run is thereby written to the element itself.
  Json font = own ? *own : Json::object();
  if (!has_family && found->contains("family")) font["family"] = (*found)["family"];
  if (!has_colour && found->contains("color")) font["color"] = (*found)["color"];
  added["font"] = std::move(font);
}

}  // namespace qv::chat
