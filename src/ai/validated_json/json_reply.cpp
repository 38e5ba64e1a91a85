/*
 * Extracts the text of a model's reply and parses it, accepting only an object at the top level.
 */
#include "ai/validated_json/json_reply.hpp"

#include <nlohmann/json.hpp>

#include "records/errors.hpp"
#include "json/parse.hpp"

namespace qv::ai::validated_json {

std::optional<std::string> reply_text(const llm::Content& content) {
  if (std::holds_alternative<std::monostate>(content)) return std::nullopt;
  return llm::content_text(content);
}

Json parse_json_object_reply(const std::optional<std::string>& text) {
  // Missing text becomes JSON null, which then fails the object check just as [1, 2] would.
  Json parsed = text ? qv::json::parse(*text) : Json(nullptr);
  if (!parsed.is_object()) throw records::ValueError("LLM response must be a JSON object");
  return parsed;
}

}  // namespace qv::ai::validated_json
