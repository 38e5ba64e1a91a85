/*
 * Handles visual-data answers whose payload travels as a JSON string under data_json instead of as
 * typed fields. On the way out, one shared test on model and response name decides both the schema
 * and the added system text, so the two agree. On the way back, decoding looks only for the
 * data_json key and does not ask which model answered.
 */
#include "template_creation/certified_loop/visual_data_envelope.hpp"

#include <cctype>

#include <nlohmann/json.hpp>

#include "records/record.hpp"
#include "template_creation/plan/plan_response_schemas.hpp"
#include "util/utf8.hpp"
#include "json/parse.hpp"

namespace qv::template_creation {

namespace {

// The cast matters for UTF-8 text: isspace is undefined for negative char values, which bytes
// above 127 can be.
std::string trim_right(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

}  // namespace

// Works on a copy and lifts each decoded payload into its replacement: {"kind": "table",
// "data_json": "{\"rows\": []}"} becomes {"kind": "table", "rows": []}. Values of an unexpected
// shape pass through unchanged, for the record check that follows.
Json normalize_visual_data_replacement_response(const Json& parsed) {
  Json normalized = parsed;
  if (!normalized.is_object()) return normalized;
  auto replacements = normalized.find("replacements");
  if (replacements == normalized.end() || !replacements->is_array()) return normalized;
  for (Json& replacement : *replacements) {
    if (!replacement.is_object()) continue;
    auto envelope = replacement.find("data_json");
    if (envelope == replacement.end()) continue;
    // Copied before the erase, which destroys the value and invalidates the iterator.
    const Json encoded = *envelope;
    replacement.erase(envelope);
    // The key is already gone here, so a data_json that is not a string is dropped and the
    // replacement keeps its other fields.
    if (!encoded.is_string()) continue;
    const Json decoded = qv::json::parse(encoded.get<std::string>());
    // A text such as "[1]" is valid JSON but has no keys to merge. The loop catches this error and
    // asks the model again.
    if (!decoded.is_object()) throw records::ValueError(std::string(VISUAL_DATA_JSON_MUST_ENCODE_OBJECT));
    // A decoded key replaces an outer one of the same name, so an inner "path" would win over the
    // replacement's own. The encoding prompt tells the model to leave such keys out.
    for (const auto& [key, value] : decoded.items()) replacement[key] = value;
  }
  return normalized;
}

// Matches the word anywhere and in any case, so a name with a prefix before it counts too.
bool is_gemini_model(std::string_view model) { return util::utf8::ascii_lower(model).find("gemini") != std::string::npos; }

namespace {
// Both conditions are needed: other responses from the same model keep their normal schema and
// messages.
bool uses_envelopes(std::string_view model, std::string_view response_name) {
  return is_gemini_model(model) && response_name == VISUAL_DATA_REPLACEMENT_PLAN_RESPONSE;
}
}  // namespace

Json response_schema_for_model(std::string_view model, std::string_view response_name, const Json& response_schema) {
  if (uses_envelopes(model, response_name)) return visual_data_replacement_plan_llm_json_schema();
  return response_schema;
}

const std::string& gemini_visual_data_table_encoding_prompt() {
  // The raw text starts and ends with a line break, which messages_for_structured_provider trims.
  // The key names and shapes described here must stay in step with the decoding above and the
  // envelope schema.
  static const std::string prompt = R"(
# Gemini complex visual-data response encoding:
- This section overrides the table and infographic response shapes above for Gemini only. Chart and text-list replacements still use their typed fields directly.
- A kind=table replacement returns exactly these keys: kind, path, consumed_paths, position, size, and data_json. Do not return columns or rows beside data_json.
- For kind=table, data_json is a JSON string whose decoded value has exactly the shape {"columns": [CELL, ...], "rows": [[CELL, ...], ...]}.
- Every CELL has exactly the shape {"text": string, "color": null | {"color": "#RRGGBB", "opacity": number | null}, "font": null | {"size": number | null, "family": string | null, "color": "#RRGGBB" | null, "bold": boolean | null, "italic": boolean | null, "underline": boolean | null, "line_height": number | null, "letter_spacing": number | null, "ellipsis": boolean | null, "opacity": number | null}, "alignment": null | "left" | "center" | "right" | "justify"}.
- columns is the first visible table row; each entry of rows is one remaining visible row with exactly as many cells as columns.
- Because data_json is a string inside the response JSON, escape its inner double quotes, and never wrap it in Markdown fences.
- The decoded table object holds none of kind, path, consumed_paths, position, or size.
- A kind=infographic replacement returns exactly the same six keys: kind, path, consumed_paths, position, size, and data_json.
- For kind=infographic, data_json decodes to exactly the outer shape {"data": INFOGRAPHIC_DATA, "colors": ["#RRGGBB", ...], "text_color": "#RRGGBB" | null}.
- INFOGRAPHIC_DATA follows the schema of the selected infographic data type from the response contract and includes all text visible inside the source image.
- The decoded infographic object holds none of kind, path, consumed_paths, position, or size either.
)";
  return prompt;
}

std::vector<llm::Message> messages_for_structured_provider(const std::vector<llm::Message>& messages,
                                                           std::string_view model, std::string_view response_name) {
  std::vector<llm::Message> out = messages;
  if (!uses_envelopes(model, response_name)) return out;
  for (auto& message : out) {
    // Only the first system message is extended. A conversation without one comes back unchanged.
    if (auto* system = std::get_if<llm::SystemMessage>(&message)) {
      std::string instruction = gemini_visual_data_table_encoding_prompt();
      // The npos check below is needed because substr throws when its start lies past the end.
      const size_t start = instruction.find_first_not_of(" \t\r\n");
      instruction = trim_right(start == std::string::npos ? std::string() : instruction.substr(start));
      // Appended at the end because the instruction refers to the response shapes "above" it.
      // Trimming the old text first leaves exactly one blank line between the two.
      system->text = trim_right(system->text) + "\n\n" + instruction;
      break;
    }
  }
  return out;
}

}  // namespace qv::template_creation
