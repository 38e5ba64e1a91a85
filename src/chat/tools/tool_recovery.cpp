/*
 * Turns a failed tool call into a JSON hint for the model by looking for known phrases in the
 * lower-cased failure text. build_tool_recovery gathers advice and example payloads in a draft
 * while it walks a row of independent checks, so one failure can collect several hints. The test
 * for an unsupported tool comes after the others because it overwrites the advice gathered before
 * it. The optional parts are added to the result last, when there is something to put in them.
 */
#include "chat/tools/tool_recovery.hpp"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "chat/tools/tool_arg_repair.hpp"
#include "util/unicode_case.hpp"

namespace qv::chat {

namespace {

struct RecoveryDraft {
  bool retryable = true;
  Json guidance = Json::array();
  Json expected = Json::object();
};

// The phrase has to be written in lower case, because the text it is searched in has been
// lower-cased; a capital letter in it would match nothing.
bool mentions(const std::string& lower_failure, std::string_view phrase) {
  return lower_failure.find(phrase) != std::string::npos;
}

Json block_workflow_example() {
  return Json{{"discovery",
               {{"tool", "getAvailableBlocks"},
                {"arguments", {{"blockId", "returned block_id"}, {"includeFullContent", true}}}}},
              {"insert",
               {{"tool", "addComponent"},
                {"arguments",
                 {{"component", "JSON string adapted from returned block.component"},
                  {"sourceBlockId", "returned block_id"}}}}}};
}

Json chart_example() {
  return Json{{"type", "chart"},
              {"chart_type", "bar"},
              {"categories", {"Label A", "Label B"}},
              {"series", Json::array({Json{{"name", "Series name"}, {"values", {1, 2}}}})}};
}

// Json::array spells out that the rows are lists: in plain braces, rows cut down to two text cells
// would be read as key and value pairs and become an object.
Json table_example() {
  return Json{{"type", "table"},
              {"columns", {"Name", "Age", "Department"}},
              {"rows", Json::array({Json::array({"Marel", "30", "QA"}), Json::array({"Dovin", "33", "AI"})})}};
}

Json image_example() { return Json{{"type", "image"}, {"data", "/app_data/images/generated.png"}, {"is_icon", false}}; }

// Gives back the argument names without their values, sorted so that the order does not depend on
// how they were sent; arguments that are not an object give an empty list.
Json sorted_keys(const Json& arguments) {
  std::vector<std::string> keys;
  if (arguments.is_object())
    for (auto it = arguments.begin(); it != arguments.end(); ++it) keys.push_back(it.key());
  std::sort(keys.begin(), keys.end());
  return keys;
}

}  // namespace

Json build_tool_recovery(std::string_view tool, const std::optional<Json>& arguments, std::string_view failure) {
  const std::string text = util::unicode_lower(failure);
  const auto json_field = json_object_string_field(tool);
  RecoveryDraft draft;

  if (!chart_insert_tool_field(tool) && !json_field)
    draft.guidance.push_back("Review the tool schema and retry with corrected arguments.");
  if (mentions(text, "reusable block available")) {
    draft.guidance.push_back(
        "Use getAvailableBlocks with includeFullContent=true for the returned block_id, adapt that component JSON, "
        "then retry with addComponent/createComponent and sourceBlockId.");
    draft.expected["block_workflow"] = block_workflow_example();
  }
  if (json_field) {
    draft.guidance.push_back("Ensure " + std::string(*json_field) + " is a JSON-serialized object string, not prose.");
    draft.expected["json_object_string_fields"] = Json::array({std::string(*json_field)});
  }
  if (mentions(text, "chart elements must include numeric data")) {
    draft.guidance.push_back("For chart elements include categories and series with numeric values before retrying.");
    draft.expected["chart"] = chart_example();
  }
  if (mentions(text, "table elements must include")) {
    draft.guidance.push_back("For table elements include columns or headers plus rows before retrying.");
    draft.expected["table"] = table_example();
  }
  if (mentions(text, "image elements must include")) {
    draft.guidance.push_back(
        "For image elements call generateAssets first, then include the returned URL as data before retrying.");
    draft.expected["image"] = image_example();
  }
  if (mentions(text, "validation error"))
    draft.guidance.push_back(
        "Use the field names and aliases from the tool schema, include required nullable fields as null, and remove "
        "unsupported keys.");
  // A bare substring test, so the "JSON value is empty." that loads_jsonish throws for a blank
  // text gets this hint as well.
  if (mentions(text, "json") || mentions(text, "expecting value"))
    draft.guidance.push_back("Return valid JSON only for tool arguments; avoid Markdown fences in tool-call arguments.");
  if (mentions(text, "no slide found") || mentions(text, "was not found"))
    draft.guidance.push_back(
        "Inspect the deck with getSlideAtIndex or searchSlide and retry with the returned slide index, componentId, "
        "or elementPath.");
  // Assigns a new list instead of appending, since advice on repairing arguments is useless when
  // the tool does not exist. It has to stay below the other checks, or they would add to the list
  // again.
  if (mentions(text, "unsupported tool")) {
    draft.guidance = Json::array({"Choose one of the available tool names from the current tool definitions."});
    draft.retryable = false;
  }
  // Still empty when chart_insert_tool_field accepts the tool, it has no JSON string field and no
  // phrase matched.
  if (draft.guidance.empty()) draft.guidance.push_back("Fix the arguments based on the error and retry once.");

  Json recovery{{"retryable", draft.retryable},
                {"message", draft.retryable ? "Repair the tool arguments before retrying." : "Do not retry this exact tool call."},
                {"guidance", std::move(draft.guidance)}};
  if (!draft.expected.empty()) recovery["expected"] = std::move(draft.expected);
  if (arguments) recovery["received_keys"] = sorted_keys(*arguments);
  return recovery;
}

}  // namespace qv::chat
