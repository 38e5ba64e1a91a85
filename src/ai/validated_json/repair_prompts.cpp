/*
 * Builds the texts that tell a model why its last reply failed. The list builders bring different
 * failures into one shape, an array of objects with at least type and msg, so the prompt builders
 * can print them without knowing the cause. One prompt covers failed calls and unusable replies,
 * and the other adds the required schema for replies of the wrong shape. No state is kept between
 * calls.
 */
#include "ai/validated_json/repair_prompts.hpp"

#include "json/writers.hpp"

namespace qv::ai::validated_json {

namespace {
constexpr std::string_view RAW_JSON_ONLY =
    "Return raw JSON only. Do not include markdown fences, comments, explanations, or text outside the JSON object.";
}

std::string prompt_json(const Json& value) { return json::dumps_indented(value, false, 2); }

Json validation_error_list(const records::ValidationError& error) {
  Json list = Json::array();
  for (const auto& entry : error.errors()) {
    Json item{{"type", entry.type}, {"loc", entry.loc}, {"msg", entry.msg}};
    // Entries without context leave the key out, so the model does not see a "ctx" of null.
    if (!entry.ctx.is_null()) item["ctx"] = entry.ctx;
    list.push_back(std::move(item));
  }
  return list;
}

Json json_decode_error_list(std::string_view message) {
  // Json::array makes the result a list even with one entry, the same shape as
  // validation_error_list gives.
  return Json::array({Json{{"type", "JSONDecodeError"}, {"msg", message}}});
}

Json named_error_list(std::string_view kind, std::string_view message) {
  return Json::array({Json{{"type", kind}, {"msg", message}}});
}

std::string json_repair_prompt(std::string_view label, const Json& errors, const std::optional<Json>& invalid_response,
                               const std::vector<std::string>& correction_rules) {
  std::string text;
  text += "The previous " + std::string(label) + " response was not valid for this task.\n";
  text += "Return a complete replacement JSON object.\n";
  text += std::string(RAW_JSON_ONLY) + "\n";
  text += "\nerrors:\n" + prompt_json(errors);
  if (!correction_rules.empty()) {
    text += "\n\ntask_specific_correction_rules:";
    for (const auto& rule : correction_rules) text += "\n- " + rule;
  }
  // No value and a JSON null differ here: without a value the section is left out, while a held
  // null prints the heading followed by null, which shows the model that it answered nothing.
  if (invalid_response) text += "\n\ninvalid_response:\n" + prompt_json(*invalid_response);
  return text;
}

std::string schema_repair_opening(std::string_view label) {
  return "The previous " + std::string(label) +
         " JSON did not match the required schema.\nReturn a complete corrected replacement JSON object.\n";
}

std::string schema_repair_evidence(const Json& errors, const Json& invalid_response, const Json& required_schema) {
  // The text before this ends in a line feed, so the leading one here produces the blank line that
  // sets the sections apart.
  return "\nvalidation_errors:\n" + prompt_json(errors) + "\n\ninvalid_response:\n" + prompt_json(invalid_response) +
         "\n\nrequired_json_schema:\n" + prompt_json(required_schema);
}

std::string schema_repair_prompt(std::string_view label, const Json& errors, const Json& invalid_response,
                                 const Json& required_schema) {
  std::string text = schema_repair_opening(label);
  text += "For a SlideLayout, return id, description, and the complete components list in the same response.\n";
  text += "Each component must include position and local-coordinate elements. Do not include component size.\n";
  text += std::string(RAW_JSON_ONLY) + "\n";
  return text + schema_repair_evidence(errors, invalid_response, required_schema);
}

}  // namespace qv::ai::validated_json
