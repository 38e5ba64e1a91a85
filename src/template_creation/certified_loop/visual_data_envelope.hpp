#pragma once
// The text envelopes of visual-data answers. Some models cannot follow the deeply nested table
// and infographic schemas, so those replacements may travel as one JSON text (`data_json`)
// beside their geometry; the loop decodes every answer this way, whatever the model.
#include <string>
#include <string_view>
#include <vector>

#include "json/json_fwd.hpp"
#include "llm/messages.hpp"

namespace qv::template_creation {

inline constexpr std::string_view VISUAL_DATA_JSON_MUST_ENCODE_OBJECT = "visual replacement data_json must encode an object";

// A copy in which each replacement object loses its `data_json`; a text value is parsed
// (nlohmann::json::parse_error when it is not JSON) and must give an object (else a
// records::ValueError), whose keys are then written over the replacement's own. A value that
// is not text is dropped undecoded.
Json normalize_visual_data_replacement_response(const Json& parsed);

// The model name contains "gemini" in any letter case, also behind a routing prefix.
bool is_gemini_model(std::string_view model);

// The envelope schema for a Gemini model asked for a visual-data plan; the given schema for
// every other model or response.
Json response_schema_for_model(std::string_view model, std::string_view response_name, const Json& response_schema);

// The instruction that tells a Gemini model how tables and infographics travel as `data_json`.
const std::string& gemini_visual_data_table_encoding_prompt();

// The conversation one provider receives: for a Gemini model asked for a visual-data plan the
// first system message gets the encoding instruction appended; otherwise an unchanged copy.
std::vector<llm::Message> messages_for_structured_provider(const std::vector<llm::Message>& messages,
                                                           std::string_view model, std::string_view response_name);

}  // namespace qv::template_creation
