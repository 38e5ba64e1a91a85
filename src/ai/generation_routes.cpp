/*
 * Answers a POST with two output-token limits for the provider and model named in the body. The
 * body becomes a request record, the provider text is normalised into a client key, and the
 * model's capabilities are turned into one limit per generation profile. The record descriptions
 * carry the field rules and also stand behind the schemas in the route's documentation.
 */
#include "ai/generation_routes.hpp"

#include <nlohmann/json.hpp>

#include "core/http/routers.hpp"
#include "llm/capabilities/model_capabilities.hpp"
#include "ai/config/setting_text.hpp"
#include "llm/provider_keys.hpp"
#include "web/body_record.hpp"
#include "web/http_error.hpp"
#include "web/router.hpp"

namespace qv::ai {

void GenerationDefaultsRequest::describe(records::Describe<GenerationDefaultsRequest>& d) {
  using R = GenerationDefaultsRequest;
  d.name("GenerationDefaultsRequest");
  d.field("provider", &R::provider).min_length(1).max_length(40);
  d.field("model", &R::model).max_length(300).default_value("");
}

void GenerationTokenDefaults::describe(records::Describe<GenerationTokenDefaults>& d) {
  using R = GenerationTokenDefaults;
  d.name("GenerationTokenDefaults");
  d.field("default_max_output_tokens", &R::default_max_output_tokens);
  d.field("model_max_output_tokens", &R::model_max_output_tokens);
}

// Surrounding blanks and letter case do not matter in the provider: " ABC " and "abc" ask for the
// same key.
GenerationTokenDefaults generation_token_defaults(const GenerationDefaultsRequest& request) {
  const std::string key = llm::provider_key(config::to_lower_ascii(config::trim_blanks(request.provider)));
  std::string model = config::trim_blanks(request.model);
  // The request may leave the model out or send blanks, so the lookup gets a placeholder name
  // instead of an empty string.
  if (model.empty()) model = "unknown-model";
  const auto capabilities = llm::get_model_capabilities(model, key);
  return {llm::prepare_generation(llm::GenerationProfile::balanced, capabilities).max_output_tokens,
          llm::prepare_generation(llm::GenerationProfile::model_max, capabilities).max_output_tokens};
}

namespace {

web::Response generation_defaults(web::Request& request) {
  const auto body = web::body_record<GenerationDefaultsRequest>(request);
  GenerationTokenDefaults answer;
  // The body is read before this block, so an error in it is not turned into the fixed 500 below.
  try {
    answer = generation_token_defaults(body);
  } catch (const std::exception&) {
    throw web::HttpError(500, "Failed to look up the model's output-token limits");
  }
  return web::Response::json(200, records::dump(answer));
}

}  // namespace

void register_generation_defaults_route(web::Router& router) {
  web::RouteDoc doc;
  doc.summary = "Get Generation Defaults";
  doc.request_body_schema = records::json_schema<GenerationDefaultsRequest>();
  doc.response_schema = records::json_schema<GenerationTokenDefaults>();
  router.post("/defaults", generation_defaults, std::move(doc));
}

void register_generation_routes() {
  // A function-local static is initialised once, even with concurrent callers; if the registration
  // throws, the next call tries again.
  static const bool registered = [] {
    register_generation_defaults_route(core::GENERATION_ROUTER());
    return true;
  }();
  (void)registered;
}

}  // namespace qv::ai
