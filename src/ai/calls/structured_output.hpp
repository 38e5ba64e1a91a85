#pragma once
// One JSON object from a model under a JSON-schema response format, streamed so that a departed
// client stops the call. Answers without a readable object are asked again (three attempts per
// pass); objects that do not match the schema are sent back with their validation errors (up
// to three feedback passes). After the last pass the object is returned even when invalid:
// every caller validates the result against the schema it passed.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/calls/disconnect_checker.hpp"
#include "json/json_fwd.hpp"
#include "llm/llm_client.hpp"

namespace qv::ai::calls {

inline constexpr int STRUCTURED_OUTPUT_PASSES = 4;
inline constexpr int STRUCTURED_OUTPUT_ATTEMPTS_PER_PASS = 3;
inline constexpr size_t FEEDBACK_MAX_ERROR_LINES = 10;
inline constexpr size_t FEEDBACK_MAX_JSON_CHARACTERS = 6000;

// Throws HTTP 400 "LLM did not return any content" when three attempts in a row bring no
// object, core::SseCancelled when the client has gone, and the model call's own failures.
Json generate_structured_with_schema_retries(llm::LlmClient& client, const std::string& model,
                                             const std::vector<llm::Message>& messages,
                                             const std::optional<llm::JsonSchemaFormat>& response_format,
                                             const Json& json_schema, const DisconnectChecker& disconnect_checker);

// The same, with a step that may mend an object before its errors go back to the model: when
// the object does not validate, `fit` changes it in place (sets over-long texts smaller or cuts
// them, say) and answers the errors that remain by the limits fitting works to; only those cost
// a feedback pass.
using StructuredFit = std::function<std::vector<std::string>(Json& object)>;
Json generate_structured_with_schema_retries(llm::LlmClient& client, const std::string& model,
                                             const std::vector<llm::Message>& messages,
                                             const std::optional<llm::JsonSchemaFormat>& response_format,
                                             const Json& json_schema, const DisconnectChecker& disconnect_checker,
                                             const StructuredFit& fit);

// The user message of one feedback pass: the errors (at most ten lines) and the invalid object.
llm::UserMessage structured_validation_feedback_user_message(const Json& content,
                                                             const std::vector<std::string>& validation_errors);

}  // namespace qv::ai::calls
