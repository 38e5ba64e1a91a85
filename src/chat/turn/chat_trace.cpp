/*
 * Turns the steps of a chat round into small JSON objects with a `kind`, and words the progress
 * texts they carry. A tool call is described twice: before it runs, from its raw arguments text,
 * and afterwards, from its result envelope. Both paths collect a focus object that says which
 * slide, component or element is concerned, then merge it into the same flat trace shape. Apart
 * from lookup tables built on first use there is no shared state, so the functions can be called
 * in any order.
 */
#include "chat/turn/chat_trace.hpp"

#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "chat/tools/tool_json_reading.hpp"
#include "chat/tool_args/json_text_argument.hpp"
#include "util/utf8.hpp"

namespace qv::chat {

namespace {

// Gate for both focus readers: a tool missing from this set still gets its start and end traces,
// but without slide, component or element fields. A new tool that touches a slide has to be added
// here to show its target.
const std::set<std::string_view>& focus_tools() {
  static const std::set<std::string_view> tools{
      "saveSlide",       "addElement",      "addNewSlide",     "deleteSlide",     "updateSlide",
      "addComponent",    "deleteElement",   "updateElement",   "createComponent", "deleteComponent",
      "getSlideAtIndex", "updateComponent", "addNewSlideLayout"};
  return tools;
}

// Writes the zero-based index and the one-based number together so the two cannot drift apart. A
// negative index is clamped first: -1 gives slide_index 0 and slide_number 1.
void set_slide_focus(Json& focus, long long index) {
  if (index < 0) index = 0;
  focus["slide_index"] = index;
  focus["slide_number"] = index + 1;
}

// Folds a non-object, a missing key, a non-string value and a blank string into "", so callers
// need a single empty() test. Other text comes back trimmed.
std::string nonblank_text(const Json& object, const char* key) {
  if (!object.is_object()) return "";
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return "";
  return util::utf8::strip(it->get<std::string>());
}

// Merges the integer entries of every array found under these spellings, in key order, rather than
// stopping at the first match. Duplicates are dropped after clamping, so [2, -1, 0, 2] becomes
// indices [2, 0] and numbers [3, 1].
void add_target_indices(Json& focus, const Json& source) {
  static constexpr const char* keys[] = {"target_slide_indices", "targetSlideIndices", "target_indices",
                                         "targetIndices",        "slide_indices",      "slideIndices",
                                         "indices"};
  std::vector<long long> indices;
  for (const char* key : keys) {
    auto it = source.find(key);
    if (it == source.end() || !it->is_array()) continue;
    for (const auto& value : *it) {
      if (!value.is_number_integer()) continue;
      const long long index = std::max(0LL, value.get<long long>());
      if (std::find(indices.begin(), indices.end(), index) == indices.end()) indices.push_back(index);
    }
  }
  // With no usable entry neither field is written, so a reader sees absent keys instead of empty
  // arrays.
  if (indices.empty()) return;
  Json numbers = Json::array();
  for (long long i : indices) numbers.push_back(i + 1);
  focus["target_slide_indices"] = indices;
  focus["target_slide_numbers"] = std::move(numbers);
}

// Reads the focus from what the model asked for, before the tool has run, so the target is a
// request and not yet a confirmed slide.
Json focus_from_arguments(const std::string& tool, const std::string& raw_arguments) {
  Json focus = Json::object();
  if (!focus_tools().count(tool)) return focus;
  Json arguments;
  try {
    arguments = read_json_text_argument(raw_arguments);
  } catch (const std::exception&) {
    // Arguments that cannot be parsed cost the trace its focus only; the start trace is still
    // built.
    return focus;
  }
  if (!arguments.is_object()) return focus;
  if (auto index = arguments.find("index"); index != arguments.end() && index->is_number_integer())
    set_slide_focus(focus, index->get<long long>());
  std::string component = nonblank_text(arguments, "componentId");
  // The second spelling is tried when the first is missing, not a string or blank. For the element
  // path below, the second spelling is tried only when the first key is absent, and the text is
  // kept untrimmed.
  if (component.empty()) component = nonblank_text(arguments, "component_id");
  if (!component.empty()) focus["component_id"] = component;
  auto path = arguments.find("elementPath");
  if (path == arguments.end()) path = arguments.find("element_path");
  if (path != arguments.end() && path->is_string() && !path->get<std::string>().empty()) focus["element_path"] = *path;
  add_target_indices(focus, arguments);
  return focus;
}

// Reads the focus from what the tool reports it did. A failed call yields an empty focus, so its
// end trace names no target.
Json focus_from_result(const std::string& tool, const Json& envelope) {
  Json focus = Json::object();
  if (!focus_tools().count(tool) || !envelope.value("ok", false)) return focus;
  auto result_it = envelope.find("result");
  if (result_it == envelope.end() || !result_it->is_object()) return focus;
  const Json& result = *result_it;
  // Candidates in order of preference; the first one holding an integer wins and a non-integer
  // falls through to the next. With resolved_index 4 and index 9 the focus is slide_index 4,
  // slide_number 5. The contains() checks are required because operator[] on a const object must
  // not be given a missing key.
  const Json* candidates[] = {result.contains("resolved_index") ? &result["resolved_index"] : nullptr,
                              result.contains("index") ? &result["index"] : nullptr,
                              result.contains("slide") && result["slide"].is_object() && result["slide"].contains("index")
                                  ? &result["slide"]["index"]
                                  : nullptr};
  for (const Json* candidate : candidates)
    if (candidate && candidate->is_number_integer()) {
      set_slide_focus(focus, candidate->get<long long>());
      break;
    }
  for (const char* key : {"component_id", "element_path"})
    if (auto it = result.find(key); it != result.end() && it->is_string() && !it->get<std::string>().empty())
      focus[key] = *it;
  add_target_indices(focus, result);
  return focus;
}

Json tool_call_trace(int round, const std::string& tool, const char* status, std::string message, const Json& focus) {
  Json trace{{"kind", "tool_call"}, {"round", round}, {"tool", tool}, {"status", status}, {"message", std::move(message)}};
  // Focus fields are laid flat beside the fixed ones, and an equal key would overwrite. Keep new
  // focus keys distinct from kind, round, tool, status and message.
  for (auto it = focus.begin(); it != focus.end(); ++it) trace[it.key()] = *it;
  return trace;
}

}  // namespace

std::string model_note(const std::vector<std::string>& thinking_texts) {
  std::string joined;
  // The texts are joined without a separator because they can be pieces of one stream, split in
  // the middle of a word.
  for (const auto& text : thinking_texts) joined += text;
  std::string note = util::utf8::strip(joined);
  if (note.empty() || note == "[]" || note == "{}") return "";
  note = util::utf8::collapse_whitespace(note);
  // The lower-cased copy serves the comparison alone; the returned note keeps its case. "END" is
  // dropped, while "The end" stays.
  const std::string lower = util::utf8::ascii_lower(note);
  if (lower == "end" || lower == "start") return "";
  // Length is measured in code points, so multi-byte characters are not split by the cut. The dots
  // come on top of the limit: a cut note can reach 603 characters.
  if (util::utf8::code_point_count(note) > MODEL_NOTE_MAX_CHARS)
    note = util::utf8::rstrip(util::utf8::prefix(note, MODEL_NOTE_MAX_CHARS)) + "...";
  return note;
}

Json model_note_trace(int round, const std::string& note) {
  return Json{{"kind", "model_note"}, {"round", round}, {"status", "info"}, {"message", note}};
}

// Names are listed in call order with repeats kept, so two addElement calls read "Using tools:
// addElement, addElement".
Json tool_plan_trace(int round, const std::vector<std::string>& tools) {
  std::string message = "Using tools: ";
  for (size_t i = 0; i < tools.size(); ++i) message += (i ? ", " : "") + tools[i];
  return Json{{"kind", "tool_plan"}, {"round", round}, {"tools", tools}, {"message", std::move(message)}};
}

Json tool_call_start_trace(int round, const std::string& tool, const std::string& raw_arguments) {
  return tool_call_trace(round, tool, "start", tool_start_label(tool), focus_from_arguments(tool, raw_arguments));
}

Json tool_call_end_trace(int round, const std::string& tool, const Json& envelope) {
  // An envelope that is not an object, or has no `ok`, counts as an error.
  const bool ok = envelope.is_object() && envelope.value("ok", false);
  return tool_call_trace(round, tool, ok ? "success" : "error", tool_result_summary(tool, envelope),
                         focus_from_result(tool, envelope));
}

Json limit_trace() {
  return Json{{"kind", "limit"}, {"message", "Reached tool-call limit before final answer; attempting best-effort summary."}};
}

std::string tool_start_label(std::string_view tool) {
  // Keys and values are views of string literals, which live as long as the program, so the table
  // owns no text.
  static const std::map<std::string_view, std::string_view> labels{
      {"addOutline", "Adding an outline slide"},
      {"updateOutline", "Updating the outline slide"},
      {"deleteOutline", "Deleting the outline slide"},
      {"addNewSlide", "Adding a blank slide"},
      {"addNewSlideLayout", "Adding slide from layout"},
      {"getTemplateSummary", "Reading template summary"},
      {"getSmartPresentationContext", "Reading Smart deck design context"},
      {"readSourceDocuments", "Reading source documents"},
      {"searchSlide", "Searching relevant slides"},
      {"getSlideAtIndex", "Opening the requested slide"},
      {"getAvailableLayouts", "Checking available layouts"},
      {"getContentSchemaFromLayoutId", "Reading layout content schema"},
      {"generateAssets", "Generating slide assets"},
      {"saveSlide", "Saving the slide"},
      {"updateSlide", "Updating the slide"},
      {"deleteSlide", "Deleting the slide"},
      {"addElement", "Adding slide element"},
      {"updateElement", "Updating slide element"},
      {"deleteElement", "Removing slide element"},
      {"addComponent", "Adding slide component"},
      {"createComponent", "Creating slide component"},
      {"updateComponent", "Updating slide component"},
      {"deleteComponent", "Removing slide component"},
      {"getPresentationTheme", "Checking available themes"},
      {"setPresentationTheme", "Applying presentation theme"},
  };
  auto it = labels.find(tool);
  return it == labels.end() ? "Running " + std::string(tool) : std::string(it->second);
}

// On failure the tool's own error text is used, followed by the first recovery hint if that is a
// string. An error "No slide" with the hint "Search first" from deleteSlide gives "deleteSlide
// failed: No slide Recovery: Search first".
std::string tool_result_summary(const std::string& tool, const Json& envelope) {
  const bool ok = envelope.is_object() && envelope.value("ok", false);
  if (!ok) {
    const std::string error = nonblank_text(envelope, "error");
    if (error.empty()) return tool + " failed.";
    std::string guidance;
    if (auto recovery = envelope.find("recovery"); recovery != envelope.end() && recovery->is_object())
      if (auto list = recovery->find("guidance"); list != recovery->end() && list->is_array() && !list->empty() &&
                                                  list->front().is_string())
        guidance = util::utf8::strip(list->front().get<std::string>());
    return guidance.empty() ? tool + " failed: " + error : tool + " failed: " + error + " Recovery: " + guidance;
  }
  auto result = envelope.find("result");
  if (result == envelope.end() || !result->is_object()) return tool + " completed.";
  // On success the most specific text wins: message, then note, then count, then found. A result
  // with both a message and a count shows just the message.
  if (std::string message = nonblank_text(*result, "message"); !message.empty()) return message;
  if (std::string note = nonblank_text(*result, "note"); !note.empty()) return note;
  if (auto count = result->find("count"); count != result->end() && count->is_number_integer())
    return tool + " returned " + std::to_string(count->get<long long>()) + " result(s).";
  if (auto found = result->find("found"); found != result->end() && found->is_boolean())
    return found->get<bool>() ? tool + " found requested data." : tool + " did not find matching data.";
  return tool + " completed.";
}

}  // namespace qv::chat
