#include "ai/discovery/discovery_routes.hpp"

#include <nlohmann/json.hpp>

#include "ai/discovery/model_availability_error.hpp"
#include "ai/discovery/model_listings.hpp"
#include "core/routers.hpp"
#include "records/record.hpp"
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

struct ApiKeyRequest {
  std::string api_key;
  static void describe(records::Describe<ApiKeyRequest>& d) {
    d.name("ApiKeyModelsRequest");
    d.field("api_key", &ApiKeyRequest::api_key);
  }
};

template <class F>
web::Response answer_models(F&& list) {
  try {
    return web::Response::json(200, Json(list()));
  } catch (const ModelAvailabilityError& e) {
    throw web::HttpError(e.status_code, e.what());
  } catch (const web::HttpError&) {
    throw;
  } catch (const std::exception& e) {
    throw web::HttpError(500, e.what());
  }
}

web::RouteDoc doc(std::string summary, Json request) {
  web::RouteDoc d;
  d.summary = std::move(summary);
  d.request_body_schema = std::move(request);
  d.response_schema = Json{{"type", "array"}, {"items", {{"type", "string"}}}};
  return d;
}

}  // namespace

void register_model_discovery_routes() {
  static const bool registered = [] {
    core::OPENAI_ROUTER().post(
        "/models/available",
        [](web::Request& r) {
          const auto body = records::parse<OpenAiModelsRequest>(r.json_body());
          return answer_models([&] { return list_available_openai_compatible_models(body.url, body.api_key); });
        },
        doc("Get Available Models", records::json_schema<OpenAiModelsRequest>()));
    core::ANTHROPIC_ROUTER().post(
        "/models/available",
        [](web::Request& r) {
          const auto body = records::parse<ApiKeyRequest>(r.json_body());
          return answer_models([&] { return list_available_anthropic_models(body.api_key); });
        },
        doc("Get Available Models", records::json_schema<ApiKeyRequest>()));
    core::GOOGLE_ROUTER().post(
        "/models/available",
        [](web::Request& r) {
          const auto body = records::parse<ApiKeyRequest>(r.json_body());
          return answer_models([&] { return list_available_google_models(body.api_key); });
        },
        doc("Get Available Models", records::json_schema<ApiKeyRequest>()));
    return true;
  }();
  (void)registered;
}

}  // namespace qv::ai
