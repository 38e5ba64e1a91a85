/*
 * Connects the certified loop to the configured model. It wraps one client in a provider whose
 * call builds a generate request, and it loads slide images for messages. The model name serves
 * both as the request's model and as the key that selects the response schema.
 */
#include "template_creation/certified_loop/template_model_providers.hpp"

#include <fstream>
#include <map>
#include <memory>
#include <iterator>
#include <stdexcept>

#include "ai/calls/llm_client_factory.hpp"
#include "ai/config/provider_config.hpp"
#include "core/app_data/asset_urls.hpp"
#include "template_creation/certified_loop/visual_data_envelope.hpp"
#include "util/utf8.hpp"

namespace qv::template_creation {

std::vector<TemplateStructuredProvider> template_structured_providers() {
  const std::optional<std::string> model = ai::config::get_model();
  // Unset and empty names both stop here, before a client is made.
  if (!model || model->empty()) throw std::runtime_error("no model is configured for template generation");
  std::shared_ptr<llm::LlmClient> client = ai::calls::make_configured_llm_client();
  TemplateStructuredProvider provider;
  provider.name = *model;
  // The client pointer and the name are captured by value, because the provider outlives this
  // function. The client lives as long as some copy of the call does.
  provider.call = [client, name = *model](const std::vector<llm::Message>& messages, const Json& response_schema,
                                          const std::string& response_name, int max_tokens) {
    return call_llm(*client, name, messages, response_schema, response_name, max_tokens);
  };
  return {provider};
}

std::vector<TemplateStructuredProvider> template_clustering_structured_providers() {
  return template_structured_providers();
}

llm::Content call_llm(llm::LlmClient& client, const std::string& model, const std::vector<llm::Message>& messages,
                      const Json& response_schema, const std::string& response_name, int max_tokens) {
  llm::GenerateRequest request;
  request.model = model;
  request.messages = messages;
  // The loop has already chosen a schema by the same rule. Choosing again is harmless, since the
  // result depends on the model and response name, and it gives direct callers the right schema
  // too.
  request.response_format =
      llm::JsonSchemaFormat{response_name, response_schema_for_model(model, response_name, response_schema), false};
  request.max_tokens = max_tokens;
  return client.generate(request).content;
}

namespace {

std::string guess_image_mime_type(const std::filesystem::path& file) {
  static const std::map<std::string, std::string> by_extension{
      {".png", "image/png"},   {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"},    {".gif", "image/gif"},
      {".webp", "image/webp"}, {".bmp", "image/bmp"},  {".svg", "image/svg+xml"}, {".tif", "image/tiff"},
      {".tiff", "image/tiff"},
  };
  // Only the name is consulted, not the bytes: "a.JPG" is lowered and gives image/jpeg, while "a"
  // and "a.xyz" fall back to image/png.
  const auto found = by_extension.find(util::utf8::ascii_lower(file.extension().string()));
  return found == by_extension.end() ? "image/png" : found->second;
}

}  // namespace

llm::ImagePart slide_image_part(const std::string& slide_image_url) {
  const auto file = core::resolve_app_path_to_filesystem(slide_image_url);
  if (!file) return llm::ImagePart::from_url(slide_image_url);
  // Binary mode keeps the image bytes unchanged on platforms that translate line endings in text
  // mode.
  std::ifstream in(*file, std::ios::binary);
  if (!in) throw std::runtime_error("slide image could not be read: " + file->string());
  // The extra parentheses around the first argument stop the line from being read as a function
  // declaration.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("slide image could not be read: " + file->string());
  return llm::ImagePart::from_bytes(std::move(bytes), guess_image_mime_type(*file));
}

}  // namespace qv::template_creation
