#pragma once
// Asking a model for one JSON object that must validate as a typed record, repairing failures by
// conversation: after a failed call, an unreadable reply or a reply that does not validate, the
// reply and a repair message are appended and the model is asked again. Blocking: run it on a
// worker thread.
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/json_fwd.hpp"
#include "llm/llm_client.hpp"
#include "records/record.hpp"
#include "slides/slide_layout.hpp"

namespace qv::ai::validated_json {

inline constexpr int DEFAULT_VALIDATION_MAX_TOKENS = 8192;

// What the loop needs to know about the output, independent of its record type.
struct ValidatedOutput {
  Json schema;  // the JSON schema shown to the model (response format and schema repair prompt)
  // Validates a parsed object and returns its JSON dump. Throws records::ValidationError when the
  // object does not validate, records::ValueError (or std::invalid_argument) when a further check
  // rejects it; any other
  // error ends the loop at once.
  std::function<Json(const Json&)> validate_and_dump;
};

struct ValidationRetryOptions {
  std::string model;
  std::vector<llm::Message> messages;  // the conversation to start from
  std::string label;                   // names the task in log lines and repair prompts
  std::string response_name;           // name of the JSON-schema response format
  int validation_retries = 0;          // attempts = retries + 1
  int max_tokens = DEFAULT_VALIDATION_MAX_TOKENS;
};

// The loop over any output. Returns the dump of the validated record, or raises the failure of
// the last attempt (the call's error, records::ValidationError, nlohmann::json::parse_error or
// records::ValueError).
Json run_validation_retries(llm::LlmClient& client, const ValidationRetryOptions& options, const ValidatedOutput& output);

// The schema a model is shown for a record: layouts get the schema with length hints.
template <records::Record T>
Json llm_response_schema() {
  if constexpr (std::is_same_v<T, slides::SlideLayout>) return slides::slide_layout_llm_json_schema();
  else return records::json_schema<T>();
}

// The loop for a record type T. `extra_validator` runs on the validated record and rejects it by
// throwing records::ValueError or std::invalid_argument.
template <records::Record T>
struct ValidationRetryRequest {
  llm::LlmClient* client = nullptr;
  std::string model;
  std::vector<llm::Message> messages;
  std::string label;
  std::string response_name;
  int validation_retries = 0;
  std::function<void(const T&)> extra_validator;
  int max_tokens = DEFAULT_VALIDATION_MAX_TOKENS;
};

template <records::Record T>
Json generate_with_validation_retries(ValidationRetryRequest<T> request) {
  ValidatedOutput output;
  output.schema = llm_response_schema<T>();
  output.validate_and_dump = [check = request.extra_validator](const Json& parsed) {
    T record = records::parse<T>(parsed);
    if (check) check(record);
    return records::dump(record);
  };
  ValidationRetryOptions options{std::move(request.model),         std::move(request.messages),
                                 std::move(request.label),         std::move(request.response_name),
                                 request.validation_retries,       request.max_tokens};
  return run_validation_retries(*request.client, options, output);
}

}  // namespace qv::ai::validated_json
