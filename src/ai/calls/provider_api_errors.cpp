/*
 * Reads fields from an error body whose shape is not relied on: a body that is no object, or a
 * field that is absent, null or empty, gives none.
 */
#include "ai/calls/provider_api_errors.hpp"

#include "ai/calls/safe_error_text.hpp"

namespace qv::ai::calls {
namespace {

std::optional<std::string> non_empty_text(const Json& value) {
  if (value.is_null()) return std::nullopt;
  std::string text = error_value_text(value);
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> body_field(const OpenAiApiError& error, const char* name) {
  const Json& body = error.body();
  if (!body.is_object()) return std::nullopt;
  const auto inner = body.find("error");
  // An unusable inner value does not end the search: {"error": {"code": null}, "code": "x"} still
  // gives "x" from the top level.
  if (inner != body.end() && inner->is_object()) {
    if (const auto it = inner->find(name); it != inner->end())
      if (auto text = non_empty_text(*it)) return text;
  }
  if (const auto it = body.find(name); it != body.end()) return non_empty_text(*it);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> openai_error_code(const OpenAiApiError& error) { return body_field(error, "code"); }
std::optional<std::string> openai_error_type(const OpenAiApiError& error) { return body_field(error, "type"); }

}  // namespace qv::ai::calls
