/*
 * Serves the Ollama endpoints: the catalogue merged with pulled models, one server's models, a
 * library list and a streamed pull. Handlers that let the caller name a server go through
 * ollama_address, and the URL and pinned address it yields travel together into each client call.
 * The pull handler lists the server's models first and streams only if that worked. Registration
 * hands the handlers and their docs to the shared router.
 */
#include "ai/ollama/ollama_routes.hpp"

#include <nlohmann/json.hpp>

#include "ai/discovery/listing_address.hpp"
#include "ai/ollama/ollama_catalog.hpp"
#include "ai/ollama/ollama_client.hpp"
#include "core/http/routers.hpp"
#include "web/http_error.hpp"
#include "web/request.hpp"
#include "web/response.hpp"
#include "web/router.hpp"
#include "web/stream.hpp"

namespace qv::ai {

namespace {

web::Response supported_models(web::Request&) {
  std::vector<OllamaModelMetadata> models = SUPPORTED_OLLAMA_MODELS();
  try {
    // With no URL given, the OLLAMA_URL setting or the default applies. The call returns its whole
    // list before the loop starts, so a failed request leaves the catalogue entries untouched.
    for (const auto& pulled : list_available_ollama_models(std::nullopt)) {
      // A pulled model that the catalogue already has is skipped, so it appears once, with the
      // catalogue's own details.
      if (find_supported_ollama_model(pulled.name)) continue;
      models.push_back({pulled.name, pulled.name, format_ollama_model_size(pulled.size), false});
    }
  } catch (const web::HttpError&) {
    // The server cannot be asked: the catalogue alone.
  }
  return web::Response::json(200, records::dump(models));
}

// The Ollama server a request may ask: the configured one, or one its caller may choose.
ListingAddress ollama_address(web::Request& request) {
  // A malformed ollama_url fails here with a 400, before any address is chosen. Without the
  // parameter, both arguments resolve to the same configured URL.
  return choose_listing_address(request, resolve_ollama_url(request.query("ollama_url")), {resolve_ollama_url(std::nullopt)});
}

web::Response available_models(web::Request& request) {
  const ListingAddress server = ollama_address(request);
  return web::Response::json(200, records::dump(list_available_ollama_models(server.url, server.pinned_address)));
}

web::Response library_models(web::Request&) { return web::Response::json(200, OLLAMA_LIBRARY_MODELS()); }

web::Response pull_model(web::Request& request) {
  const auto model = request.query("model_name");
  if (!model) throw web::missing_request_field("query", "model_name");
  const ListingAddress server = ollama_address(request);
  // A bad address or an unreachable server fails the request before any event is sent.
  (void)list_available_ollama_models(server.url, server.pinned_address);
  // The callback owns copies of the name and the address, so it does not depend on the request or
  // on this stack frame when it runs.
  return web::Response::stream("text/event-stream", [name = *model, server](web::StreamWriter& out) {
    pull_ollama_model(name, server.url, out, server.pinned_address);
  });
}

web::RouteDoc doc(std::string summary, Json response, std::vector<web::QueryParamDoc> query = {}) {
  web::RouteDoc d;
  d.summary = std::move(summary);
  d.response_schema = std::move(response);
  d.query_params = std::move(query);
  return d;
}

}  // namespace

void register_ollama_routes() {
  // A function-local static runs its initialiser once, even with concurrent callers, so calling
  // this again adds no duplicate routes.
  static const bool registered = [] {
    web::Router& router = core::OLLAMA_ROUTER();
    const web::QueryParamDoc url{"ollama_url", Json{{"type", "string"}}, false, ""};
    router.get("/models/supported", supported_models,
               doc("Get Supported Models", records::json_schema<std::vector<OllamaModelMetadata>>()));
    router.get("/models/available", available_models,
               doc("Get Available Models", records::json_schema<std::vector<OllamaModelStatus>>(), {url}));
    router.get("/models/library", library_models, doc("Get Library Models", Json{{"type", "array"}}));
    web::RouteDoc pull = doc("Pull Model", nullptr, {{"model_name", Json{{"type", "string"}}, true, ""}, url});
    pull.response_content_type = "text/event-stream";
    router.post("/models/pull", pull_model, std::move(pull));
    return true;
  }();
  (void)registered;
}

}  // namespace qv::ai
