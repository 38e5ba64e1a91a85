/*
 * Adds the POST routes that tell a user which models, or which OpenRouter providers, a key can
 * reach. A handler reads its body into a record and passes the fields to a listing function. The
 * two handlers that take an address first run it through choose_listing_address, and only the URL
 * and pinned address it returns go on to the listing. The three model routes run their listing
 * inside answer_models, which turns its exceptions into HTTP errors, while the provider route
 * calls its listing directly.
 */
#include "ai/discovery/discovery_routes.hpp"

#include <nlohmann/json.hpp>

#include "ai/config/base_url.hpp"
#include "ai/discovery/listing_address.hpp"
#include "ai/discovery/model_availability_error.hpp"
#include "ai/discovery/model_listings.hpp"
#include "ai/discovery/openrouter_providers.hpp"
#include "core/http/routers.hpp"
#include "core/settings/settings.hpp"
#include "records/record.hpp"
#include "web/body_record.hpp"
#include "web/http_error.hpp"
#include "web/request.hpp"
#include "web/response.hpp"
#include "web/router.hpp"

namespace qv::ai {

namespace {

struct OpenAiModelsRequest {
  std::string url;
  std::string api_key;
  static void describe(records::Describe<OpenAiModelsRequest>& d) {
    d.name("OpenAIModelsRequest");
    d.field("url", &OpenAiModelsRequest::url);
    d.field("api_key", &OpenAiModelsRequest::api_key);
  }
};

// Holds no address: the Anthropic and Google listings pick their own base URL, so their routes
// need no choose_listing_address step.
struct ApiKeyRequest {
  std::string api_key;
  static void describe(records::Describe<ApiKeyRequest>& d) {
    d.name("ApiKeyModelsRequest");
    d.field("api_key", &ApiKeyRequest::api_key);
  }
};

struct OpenRouterProvidersRequest {
  std::string model;
  std::string api_key;
  std::optional<std::string> base_url;
  static void describe(records::Describe<OpenRouterProvidersRequest>& d) {
    d.name("OpenRouterProvidersRequest");
    d.field("model", &OpenRouterProvidersRequest::model);
    d.field("api_key", &OpenRouterProvidersRequest::api_key);
    d.field("base_url", &OpenRouterProvidersRequest::base_url).default_null();
  }
};

// The order of the handlers matters. ModelAvailabilityError derives from std::runtime_error, so
// behind the std::exception handler its status would be lost: a provider's 401 is answered as 400
// here, but would become 500 there.
template <class F>
web::Response answer_models(F&& list) {
  try {
    return web::Response::json(200, Json(list()));
  } catch (const ModelAvailabilityError& e) {
    throw web::HttpError(e.status_code, e.what());
  } catch (const web::HttpError&) {
    // Passed on unchanged, so that an error that already carries its HTTP status keeps it.
    throw;
  } catch (const std::exception& e) {
    throw web::HttpError(500, e.what());
  }
}

// The built-in root stays in the list even when OPENROUTER_BASE_URL names another one. Both are
// trimmed by openrouter_api_root, because choose_listing_address compares whole strings and a
// trailing slash alone would make them differ.
std::vector<std::string> configured_openrouter_roots() {
  std::vector<std::string> roots{openrouter_api_root(std::nullopt)};
  if (auto configured = core::settings::get("OPENROUTER_BASE_URL"); configured && !configured->empty())
    roots.push_back(openrouter_api_root(configured));
  return roots;
}

web::RouteDoc doc(std::string summary, Json request) {
  web::RouteDoc d;
  d.summary = std::move(summary);
  d.request_body_schema = std::move(request);
  // A list of strings suits the model routes; the provider route answers objects and replaces this
  // schema below.
  d.response_schema = Json{{"type", "array"}, {"items", {{"type", "string"}}}};
  return d;
}

}  // namespace

void register_model_discovery_routes() {
  // A function-local static is initialised once, even with concurrent callers, so calling the
  // function again adds no route twice.
  static const bool registered = [] {
    core::OPENAI_ROUTER().post(
        "/models/available",
        [](web::Request& r) {
          const auto body = web::body_record<OpenAiModelsRequest>(r);
          // The request's URL gets the same normalisation as the configured ones, without which
          // the exact comparison would miss equal addresses.
          const ListingAddress address = choose_listing_address(
              r, config::normalize_openai_compatible_base_url(body.url), configured_openai_compatible_addresses());
          return answer_models(
              [&] { return list_available_openai_compatible_models(address.url, body.api_key, address.pinned_address); });
        },
        doc("Get Available Models", records::json_schema<OpenAiModelsRequest>()));
    core::ANTHROPIC_ROUTER().post(
        "/models/available",
        [](web::Request& r) {
          const auto body = web::body_record<ApiKeyRequest>(r);
          return answer_models([&] { return list_available_anthropic_models(body.api_key); });
        },
        doc("Get Available Models", records::json_schema<ApiKeyRequest>()));
    core::GOOGLE_ROUTER().post(
        "/models/available",
        [](web::Request& r) {
          const auto body = web::body_record<ApiKeyRequest>(r);
          return answer_models([&] { return list_available_google_models(body.api_key); });
        },
        doc("Get Available Models", records::json_schema<ApiKeyRequest>()));
    web::RouteDoc providers = doc("Get Available Providers", records::json_schema<OpenRouterProvidersRequest>());
    providers.response_schema = records::json_schema<std::vector<OpenRouterProviderOption>>();
    core::OPENROUTER_ROUTER().post(
        "/providers/available",
        [](web::Request& r) {
          const auto body = web::body_record<OpenRouterProvidersRequest>(r);
          // Without a base_url the root is the built-in one, which is in the configured list, so
          // callers without administrator rights can use this route too.
          const ListingAddress address = choose_listing_address(r, openrouter_api_root(body.base_url), configured_openrouter_roots());
          return web::Response::json(
              200, records::dump(list_openrouter_provider_options(body.model, body.api_key, address.url, address.pinned_address)));
        },
        std::move(providers));
    return true;
  }();
  (void)registered;
}

}  // namespace qv::ai
