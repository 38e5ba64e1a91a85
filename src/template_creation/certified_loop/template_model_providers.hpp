#pragma once
// The model that template certification asks: the configured text provider and model, one
// client per provider list (that is, per loop), and the slide image every vision pass sends.
#include <string>
#include <vector>

#include "json/json_fwd.hpp"
#include "llm/llm_client.hpp"
#include "template_creation/certified_loop/certified_json_loop.hpp"

namespace qv::template_creation {

// One provider named after the configured model, whose client is made now. Fails (before any
// call) when the configuration names no model or no client can be made for it.
std::vector<TemplateStructuredProvider> template_structured_providers();
// Clustering asks the same model.
std::vector<TemplateStructuredProvider> template_clustering_structured_providers();

// One blocking call with a JSON-schema response format (strict off); the answer's content.
llm::Content call_llm(llm::LlmClient& client, const std::string& model, const std::vector<llm::Message>& messages,
                      const Json& response_schema, const std::string& response_name, int max_tokens);

// The slide image as the model sees it: the file's bytes with the MIME type its name suggests
// ("image/png" when none) when the URL names a file the current owner may read; else the URL
// itself. A file that resolves but cannot be read fails.
llm::ImagePart slide_image_part(const std::string& slide_image_url);

}  // namespace qv::template_creation
