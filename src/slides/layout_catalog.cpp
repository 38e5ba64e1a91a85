/*
 * Builds the catalogue of a template's layouts and prints it as Markdown. The entries come from
 * get_template_schema; each is traced back to its payload layout for the id, name and description,
 * with the schema as a second source for the texts. Printing shows either the full schema or a
 * short line of list capacities worked out from it. The icon weight comes from
 * extract_icon_type_from_settings both here and when the record is read from JSON, so the two
 * paths agree.
 */
#include "slides/layout_catalog.hpp"

#include <nlohmann/json.hpp>

#include "json/writers.hpp"
#include "slides/icon_weight.hpp"
#include "slides/layout_content_schema.hpp"

namespace qv::slides {

namespace {

// The entry's identity as text: a non-empty string, or a number written as JSON.
std::optional<std::string> id_text(const Json* v) {
  if (!v) return std::nullopt;
  if (v->is_string() && !v->get_ref<const std::string&>().empty()) return v->get<std::string>();
  // Zero counts as no id, like an empty string; 7 becomes "7".
  if (v->is_number() && v->get<double>() != 0) return json::dumps_spaced(*v);
  return std::nullopt;
}

std::optional<std::string> non_empty_string(const Json& obj, const char* key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
  return it->get<std::string>();
}

// The layout's own text, else the schema's (an empty text only when neither has more).
std::optional<std::string> first_text(const Json& layout, const Json& schema, const char* layout_key,
                                      const char* schema_key) {
  // With a layout name of "" and a schema title of "Intro" the result is "Intro"; the loop below
  // accepts empty strings, so "" comes back only once this stricter pass has failed.
  if (auto v = non_empty_string(layout, layout_key)) return v;
  for (const Json* obj : {&schema, &layout}) {
    const char* key = obj == &schema ? schema_key : layout_key;
    if (auto it = obj->find(key); it != obj->end() && it->is_string()) return it->get<std::string>();
  }
  return std::nullopt;
}

long long bound(const Json& schema, const char* key) {
  auto it = schema.find(key);
  // -1 stands for an absent or non-integer limit; callers test the sign before they use the
  // number.
  return it != schema.end() && it->is_number_integer() ? it->get<long long>() : -1;
}

// What a layout holds, from its schema's lists: "points 2-6 (up to 130 characters each)". A
// layout is at its best with content that fills it without passing its limits, so the model
// that picks layouts is shown how much each one holds.
void collect_capacity(const Json& schema, const std::string& name, std::vector<std::string>& out) {
  if (!schema.is_object()) return;
  if (schema.value("type", "") == "array") {
    const long long lo = bound(schema, "minItems"), hi = bound(schema, "maxItems");
    // A list without a positive maximum is left out together with any lists nested in its items.
    if (hi <= 0) return;
    // Limits 2 and 6 give "points 2-6", 3 and 3 give "points 3", and a missing minimum with a
    // maximum of 6 gives "points 6".
    std::string entry = name + " " + (lo >= 0 && lo != hi ? std::to_string(lo) + "-" : "") + std::to_string(hi);
    const Json items = schema.value("items", Json::object());
    if (const long long chars = bound(items, "maxLength"); chars > 0) entry += " (up to " + std::to_string(chars) + " characters each)";
    out.push_back(std::move(entry));
    // Nested lists follow their parent in the output. Items that are objects name them by
    // property, while items that are themselves arrays reuse the outer name.
    collect_capacity(items, name, out);
    return;
  }
  if (auto props = schema.find("properties"); props != schema.end() && props->is_object())
    for (const auto& [key, value] : props->items()) collect_capacity(value, key, out);
}

std::string capacity_text(const Json& schema) {
  std::vector<std::string> parts;
  // The name "items" is printed only if the root schema is itself an array; below an object the
  // property keys take over.
  collect_capacity(schema, "items", parts);
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "; ") + p;
  return out;
}

// Texts the catalogue prints for a missing value read "None", as the model has always seen.
std::string printed(const Json* v) {
  if (!v || v->is_null()) return "None";
  if (v->is_string()) return v->get<std::string>();
  return json::dumps_spaced(*v, false);
}

}  // namespace

void SlideLayoutModel::describe(records::Describe<SlideLayoutModel>& d) {
  d.name("SlideLayoutModel");
  d.field("id", &SlideLayoutModel::id);
  d.field("name", &SlideLayoutModel::name).default_null();
  d.field("description", &SlideLayoutModel::description).default_null();
  // The member is plain Json, which can hold any kind of value, so the object rule has to be
  // stated here.
  d.field("json_schema", &SlideLayoutModel::json_schema).check([](Json& v) {
    if (!v.is_object()) throw records::CustomError("dict_type", "Input should be a valid dictionary");
  });
}

void PresentationLayoutModel::describe(records::Describe<PresentationLayoutModel>& d) {
  d.name("PresentationLayoutModel");
  // The one icon weight wins over whatever the two keys say, and both carry it.
  d.before([](const Json& in) {
    // Anything but an object passes through untouched, as there are no keys to set on it.
    if (!in.is_object()) return in;
    Json out = in;
    const std::string weight = extract_icon_type_from_settings(in);
    out["icon_type"] = weight;
    out["icon_weight"] = weight;
    return out;
  });
  d.field("name", &PresentationLayoutModel::name);
  d.field("ordered", &PresentationLayoutModel::ordered).default_value(false);
  d.field("icon_type", &PresentationLayoutModel::icon_type).default_value("bold");
  d.field("icon_weight", &PresentationLayoutModel::icon_weight).default_value("bold");
  d.field("slides", &PresentationLayoutModel::slides);
}

std::optional<size_t> PresentationLayoutModel::find_slide_layout(std::string_view layout_id) const {
  // If two entries share an id, the first one wins.
  for (size_t i = 0; i < slides.size(); ++i)
    if (slides[i].id == layout_id) return i;
  return std::nullopt;
}

std::string PresentationLayoutModel::to_string(bool with_schema) const {
  std::string out = "## Presentation Layout\n\n";
  for (size_t i = 0; i < slides.size(); ++i) {
    const SlideLayoutModel& s = slides[i];
    out += "### Slide Layout: " + std::to_string(i) + "\n";
    std::string name;
    // An empty name counts as missing and gives way to the schema's title, whereas an empty
    // description is printed empty and only an absent one reads "None".
    if (s.name && !s.name->empty()) {
      name = *s.name;
    } else {
      const Json* title = nullptr;
      if (s.json_schema.is_object())
        if (auto it = s.json_schema.find("title"); it != s.json_schema.end()) title = &*it;
      name = printed(title);
    }
    out += "- Name: " + name + "\n";
    out += "- Description: " + (s.description ? *s.description : std::string("None")) + "\n";
    // With the schema shown the capacity is not computed at all, so an entry never has both a
    // "Holds" and a "Schema" line.
    if (const std::string holds = with_schema ? std::string() : capacity_text(s.json_schema); !holds.empty())
      out += "- Holds: " + holds + "\n";
    if (with_schema) out += "- Schema: " + json::dumps_spaced(s.json_schema, false) + "\n";
    out += "\n";
  }
  return out;
}

PresentationLayoutModel template_layout_catalog(const Json& layout_payload, std::string_view name) {
  // Has to come before the payload is indexed: it throws unless there is a `layouts` array, and
  // operator[] on a const object with a missing key is undefined behaviour.
  const Json schema = get_template_schema(layout_payload);
  const Json& layouts = layout_payload["layouts"];
  PresentationLayoutModel model;
  model.name = std::string(name);
  const Json& entries = schema["layouts"];
  for (size_t i = 0; i < entries.size(); ++i) {
    const Json& entry = entries[i];
    // The payload layout the entry was made from (entries skip non-object layouts).
    const size_t position = entry["slide"].get<size_t>();
    // For a payload of object, string, object the entries carry slides 1 and 3, so the second
    // entry reads layouts[2]; indexing by i would pick the string.
    const Json& layout = layouts[position - 1];
    SlideLayoutModel slide;
    std::optional<std::string> id = id_text(&entry["layout_id"]);
    if (!id && layout.contains("id")) id = id_text(&layout["id"]);
    // The fallback uses the payload position, so a third layout without a usable id is "layout_3"
    // even when an earlier one was skipped.
    slide.id = id.value_or("layout_" + std::to_string(position));
    if (!entry["schema"].is_null()) {
      slide.json_schema = entry["schema"];
    } else {
      // A layout with no editable content still gets an entry. This small object keeps json_schema
      // an object and gives the name lookup below a title to fall back on.
      slide.json_schema = Json{{"title", slide.id}};
      if (auto d = layout.find("description"); d != layout.end() && d->is_string()) slide.json_schema["description"] = *d;
    }
    // Both lookups read json_schema, so they must follow the branch that fills it.
    slide.name = first_text(layout, slide.json_schema, "name", "title");
    slide.description = first_text(layout, slide.json_schema, "description", "description");
    model.slides.push_back(std::move(slide));
  }
  const std::string weight = extract_icon_type_from_settings(layout_payload);
  model.icon_type = weight;
  model.icon_weight = weight;
  return model;
}

}  // namespace qv::slides
