/*
 * Turns an operation name and a JSON text into a typed call on the deck store, so that a test can
 * reach each operation listed here by name. apply_deck_operation finds an adapter in the table,
 * parses the text and runs the adapter, then wraps the returned value or the thrown message in an
 * envelope. The adapters unpack their arguments through the small readers above the table, and
 * those readers decide what an absent or mistyped argument becomes. Some fall back to a default
 * without complaint, while the optional ones throw on a value they cannot convert.
 */
#include "deck_harness.hpp"

#include <functional>
#include <map>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "chat/deck_store/block_catalog.hpp"
#include "chat/deck_store/component_operations.hpp"
#include "chat/deck_store/deck_assets.hpp"
#include "chat/deck_store/deck_reads.hpp"
#include "chat/deck_store/element_operations.hpp"
#include "chat/deck_store/outline_mutations.hpp"
#include "chat/deck_store/slide_mutations.hpp"
#include "chat/deck_store/source_documents.hpp"

namespace qv::chat::testing {
namespace {

using Args = const Json&;
using Store = PresentationChatMemoryLayer;

// An absent key and an explicit null both come out as JSON null, so an operation cannot tell them
// apart.
Json arg(Args a, const char* key) { return a.contains(key) ? a[key] : Json(); }
// A missing key, a null, a string or a fraction all yield the fallback rather than an error:
// {"index": "3"} is read as index 0.
long long integer(Args a, const char* key, long long fallback = 0) {
  return a.contains(key) && a[key].is_number_integer() ? a[key].get<long long>() : fallback;
}
// Absent and null mean no value. A string throws here, where integer() would fall back.
std::optional<long long> optional_integer(Args a, const char* key) {
  if (!a.contains(key) || a[key].is_null()) return std::nullopt;
  return a[key].get<long long>();
}
std::string text(Args a, const char* key) { return a.contains(key) && a[key].is_string() ? a[key].get<std::string>() : ""; }
// Keeps an empty string apart from an absent one. The Smart slide saves depend on this: an empty
// speaker_note clears the note, an omitted one leaves it.
std::optional<std::string> optional_text(Args a, const char* key) {
  if (!a.contains(key) || a[key].is_null()) return std::nullopt;
  return a[key].get<std::string>();
}
// Only a JSON boolean counts; 1 or "true" gives the fallback.
bool flag(Args a, const char* key, bool fallback = false) {
  return a.contains(key) && a[key].is_boolean() ? a[key].get<bool>() : fallback;
}

// Built once, on the first call, and only read afterwards, so the two threads of the concurrency
// test can look names up at the same time.
const std::map<std::string, std::function<Json(Store&, Args)>>& operations() {
  static const std::map<std::string, std::function<Json(Store&, Args)>> table{
      {"update_slide_ui_element",
       [](Store& s, Args a) {
         // Members left out of the arguments reach the operation as JSON null, except index and
         // element_path, which become 0 and an empty string.
         SlideElementUpdate u;
         u.index = integer(a, "index");
         u.element_path = text(a, "element_path");
         u.text = arg(a, "text");
         u.items = arg(a, "items");
         u.table_cell = arg(a, "table_cell");
         u.table = arg(a, "table");
         u.chart = arg(a, "chart");
         u.vector = arg(a, "vector");
         u.infographic = arg(a, "infographic");
         u.element_patch = arg(a, "element_patch");
         u.position = arg(a, "position");
         u.size = arg(a, "size");
         return update_slide_ui_element(s, u);
       }},
      {"add_slide_ui_element",
       [](Store& s, Args a) {
         // insert_index stays optional so that the operation can tell an omitted position from
         // position 0.
         return add_slide_ui_element(s, integer(a, "index"), arg(a, "element"), optional_text(a, "component_id"),
                                     optional_integer(a, "insert_index"));
       }},
      {"delete_slide_ui_element",
       [](Store& s, Args a) { return delete_slide_ui_element(s, integer(a, "index"), text(a, "element_path")); }},
      {"update_slide_ui_component",
       [](Store& s, Args a) {
         SlideComponentUpdate u;
         u.index = integer(a, "index");
         u.component_id = text(a, "component_id");
         u.action = optional_text(a, "action");
         // The guard is needed because reading a missing key through a const Json is undefined. An
         // entry that is not a string throws and ends in the error envelope.
         if (a.contains("component_ids"))
           for (const auto& id : a["component_ids"]) u.component_ids.push_back(id.get<std::string>());
         u.position = arg(a, "position");
         u.size = arg(a, "size");
         u.replacement_component = arg(a, "replacement_component");
         return update_slide_ui_component(s, u);
       }},
      {"add_slide_ui_component",
       [](Store& s, Args a) {
         return add_slide_ui_component(s, integer(a, "index"), arg(a, "component"), optional_integer(a, "insert_index"));
       }},
      {"delete_slide_ui_component",
       [](Store& s, Args a) { return delete_slide_ui_component(s, integer(a, "index"), text(a, "component_id")); }},
      {"get", [](Store& s, Args a) { return get(s, text(a, "key")); }},
      {"search", [](Store& s, Args a) { return search(s, text(a, "query"), integer(a, "limit", 5)); }},
      {"get_slide_at_index",
       [](Store& s, Args a) { return get_slide_at_index(s, integer(a, "index"), flag(a, "include_full_content")); }},
      {"get_smart_presentation_context",
       [](Store& s, Args a) {
         // An omitted html_chars_per_slide is passed as 0, for which the whole HTML comes back.
         return get_smart_presentation_context(s, flag(a, "include_slide_html"), integer(a, "html_chars_per_slide"));
       }},
      {"get_available_layouts", [](Store& s, Args) { return get_available_layouts(s); }},
      {"get_content_schema_from_layout_id",
       [](Store& s, Args a) { return get_content_schema_from_layout_id(s, text(a, "layout_id")); }},
      {"get_slide_ui_elements",
       [](Store& s, Args a) { return get_slide_ui_elements(s, integer(a, "index"), flag(a, "include_full_json")); }},
      {"get_available_blocks",
       [](Store& s, Args a) {
         BlockQuery q;
         q.query = optional_text(a, "query");
         q.layout_id = optional_text(a, "layout_id");
         q.element_type = optional_text(a, "element_type");
         q.block_id = optional_text(a, "block_id");
         q.include_full_content = flag(a, "include_full_content");
         // The 20 applies only when the argument is absent or not an integer; a given 0 is passed
         // on as 0.
         q.max_results = integer(a, "max_results", 20);
         return get_available_blocks(s, q);
       }},
      {"read_source_documents",
       [](Store& s, Args a) {
         return read_source_documents(s, optional_text(a, "query"), optional_integer(a, "max_chars"));
       }},
      {"retrieve_context", [](Store& s, Args a) { return Json(retrieve_context(s, text(a, "query"))); }},
      {"add_outline",
       [](Store& s, Args a) { return add_outline(s, text(a, "content"), optional_integer(a, "index")); }},
      {"update_outline",
       [](Store& s, Args a) { return update_outline(s, integer(a, "index"), text(a, "content")); }},
      {"delete_outline", [](Store& s, Args a) { return delete_outline(s, integer(a, "index")); }},
      {"generate_image", [](Store& s, Args a) { return Json(generate_image(s, text(a, "prompt"))); }},
      {"generate_icon", [](Store& s, Args a) { return Json(generate_icon(s, text(a, "query"))); }},
      {"add_blank_slide", [](Store& s, Args a) { return add_blank_slide(s, optional_integer(a, "index")); }},
      {"save_slide",
       [](Store& s, Args a) {
         // Leaving out index and replace means inserting at the front, not overwriting slide 0.
         return save_slide(s, arg(a, "content"), text(a, "layout_id"), integer(a, "index"), flag(a, "replace"));
       }},
      {"save_html_slide",
       [](Store& s, Args a) {
         return save_html_slide(s, text(a, "html"), integer(a, "index"), flag(a, "replace"),
                                optional_text(a, "speaker_note"));
       }},
      {"delete_slide", [](Store& s, Args a) { return delete_slide(s, integer(a, "index")); }},
  };
  return table;
}

}  // namespace

Json apply_deck_operation(PresentationChatMemoryLayer& store, const std::string& operation,
                          const std::string& arguments_text) {
  // The lookup stands outside the try, so a misspelt name escapes as an exception instead of
  // passing for an operation's own error.
  auto it = operations().find(operation);
  if (it == operations().end()) throw std::invalid_argument("unknown deck operation: " + operation);
  // Empty text stands for no arguments. Malformed JSON throws here, also before the try, and so
  // never becomes an envelope.
  const Json arguments = arguments_text.empty() ? Json::object() : Json::parse(arguments_text);
  try {
    // The adapter runs inside the try, so a conversion error from a reader is reported the same
    // way as a failure inside the store.
    return Json{{"ok", true}, {"result", it->second(store, arguments)}};
  } catch (const std::exception& e) {
    return Json{{"ok", false}, {"error", e.what()}};
  }
}

}  // namespace qv::chat::testing
