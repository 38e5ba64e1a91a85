/*
 * Turns a slide's elements into the JSON views used by the vision passes. source_elements_json()
 * produces the element list that the other functions read: one lists it by index without the
 * "decorative" keys, one walks it with a path per element, and one shortens a single element's
 * content. They share no state and leave their input unchanged, so the "decorative" flags are
 * still there in the original after a stripped copy is made.
 */
#include "template_creation/source_slide/source_element_json.hpp"

#include <nlohmann/json.hpp>

#include "json/writers.hpp"
#include "records/record.hpp"
#include "util/utf8.hpp"

namespace qv::template_creation {

namespace {

constexpr size_t PREVIEW_LENGTH = 240;

Json preview_of(const std::string& text) { return util::utf8::prefix(text, PREVIEW_LENGTH); }

std::string string_member(const Json& element, std::string_view key) {
  const auto found = element.find(key);
  return found != element.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Visits an element before its descendants and extends the path on the way down, giving for
// example "elements.2.children.0". Anything that is not an object is skipped without a visit, but
// it still uses up its index, so the paths of later siblings keep matching their real positions.
void walk(const Json& element, const std::string& path,
          const std::function<void(const std::string&, const Json&)>& visit) {
  if (!element.is_object()) return;
  visit(path, element);
  if (const auto child = element.find("child"); child != element.end() && child->is_object())
    walk(*child, path + ".child", visit);
  if (const auto children = element.find("children"); children != element.end() && children->is_array())
    for (size_t j = 0; j < children->size(); ++j) walk((*children)[j], path + ".children." + std::to_string(j), visit);
}

}  // namespace

Json source_elements_json(const slides::RawSlideLayout& source) {
  records::DumpOptions options;
  options.exclude_none = true;
  return records::dump(source.elements, options);
}

Json strip_decorative_fields(const Json& value) {
  if (value.is_object()) {
    Json out = Json::object();
    for (const auto& [key, member] : value.items())
      if (key != "decorative") out[key] = strip_decorative_fields(member);
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(strip_decorative_fields(item));
    return out;
  }
  return value;
}

Json indexed_elements_payload(const Json& elements) {
  Json indexed = Json::array();
  // The index is the position in the full list, so it can be used to look the element up again.
  for (size_t i = 0; i < elements.size(); ++i)
    indexed.push_back(Json{{"source_index", i}, {"element", strip_decorative_fields(elements[i])}});
  return indexed;
}

Json element_content_preview(const Json& element) {
  const std::string type = element_type(element);
  if (type == "text") {
    std::string text;
    if (const auto runs = element.find("runs"); runs != element.end() && runs->is_array())
      for (const auto& run : *runs) {
        if (!run.is_object()) continue;
        // A run without a type counts as plain text, and a missing member adds nothing. The runs
        // "Area " and a latex run "r^2" give "Area r^2".
        text += string_member(run, string_member(run, "type") == "latex" ? "latex" : "text");
      }
    return preview_of(text);
  }
  if (type == "text-list") {
    const auto items = element.find("items");
    return preview_of(json::dumps_spaced(items == element.end() ? Json(nullptr) : *items, false));
  }
  if (type == "image") {
    const std::string prompt = string_member(element, "prompt");
    // An empty prompt is treated like a missing one.
    return preview_of(prompt.empty() ? string_member(element, "data") : prompt);
  }
  if (type == "chart") {
    const std::string title = string_member(element, "title");
    return preview_of(title.empty() ? string_member(element, "chart_type") : title);
  }
  // Null means that this type has no preview, while a text without runs gives an empty string.
  return nullptr;
}

void walk_source_elements(const Json& elements,
                          const std::function<void(const std::string& path, const Json& element)>& visit) {
  if (!elements.is_array()) return;
  for (size_t i = 0; i < elements.size(); ++i) walk(elements[i], "elements." + std::to_string(i), visit);
}

std::string payload_text(const Json& payload) { return json::dumps_indented(payload, true, 2); }

std::string element_type(const Json& element) { return string_member(element, "type"); }

}  // namespace qv::template_creation
