/*
 * Gathers the arguments of one generate call into a request, then asks the provider configuration
 * for an extra body to suit.
 */
#include "ai/calls/generate_arguments.hpp"

#include "ai/config/provider_config.hpp"

namespace qv::ai::calls {

llm::GenerateRequest get_generate_kwargs(std::string model, const std::vector<llm::Message>& messages,
                                         std::optional<int> max_tokens, std::vector<llm::Tool> tools,
                                         std::optional<llm::JsonSchemaFormat> response_format,
                                         std::optional<llm::Reasoning> reasoning) {
  llm::GenerateRequest request;
  request.model = std::move(model);
  request.messages = messages;
  request.max_tokens = max_tokens;
  // Has to be read before tools is moved into the request, since a moved-from vector no longer
  // tells whether tools were given.
  const bool uses_tool_choice = !tools.empty() || response_format.has_value();
  request.tools = std::move(tools);
  request.response_format = std::move(response_format);
  request.reasoning = reasoning;
  // A null or empty extra body is skipped, which leaves request.extra_body at its default.
  if (auto extra = config::get_extra_body(uses_tool_choice); extra && !extra->is_null() && !extra->empty())
    request.extra_body = std::move(*extra);
  return request;
}

}  // namespace qv::ai::calls
