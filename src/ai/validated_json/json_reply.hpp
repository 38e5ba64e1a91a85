#pragma once
// Reading a model's reply as the one JSON object a structured task asks for.
#include <optional>
#include <string>

#include "json/json_fwd.hpp"
#include "llm/messages.hpp"

namespace qv::ai::validated_json {

// The reply's text: the content when it is one text, else its text parts joined; none when the
// model answered no content at all.
std::optional<std::string> reply_text(const llm::Content& content);

// The reply's text read as strict JSON. Fails with nlohmann::json::parse_error, or with
// records::ValueError "LLM response must be a JSON object" for any other JSON value and for a
// reply with no content at all.
Json parse_json_object_reply(const std::optional<std::string>& text);

}  // namespace qv::ai::validated_json
