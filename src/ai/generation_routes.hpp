#pragma once
// The routes of the model client: POST /api/v1/ppt/generation/defaults, the output-token limits
// of a provider and model for the front end. The server entry calls register_generation_routes()
// before it assembles the application.
#include <string>

#include "records/record.hpp"

namespace qv::web {
class Router;
}

namespace qv::ai {

struct GenerationDefaultsRequest {
  std::string provider;  // 1 to 40 characters; trimmed and lower-cased, then mapped to a client key
  std::string model;     // at most 300 characters; empty: an unknown model
  static void describe(records::Describe<GenerationDefaultsRequest>& d);
};

struct GenerationTokenDefaults {
  long long default_max_output_tokens = 0;
  long long model_max_output_tokens = 0;
  static void describe(records::Describe<GenerationTokenDefaults>& d);
};

// The answer for a request: the "balanced" and "model_max" output limits of that model. Reads no
// setting: it is about the provider and model asked for, not the configured ones.
GenerationTokenDefaults generation_token_defaults(const GenerationDefaultsRequest& request);

// Adds POST /defaults to `router`.
void register_generation_defaults_route(web::Router& router);

// Adds the routes above to GENERATION_ROUTER() (once, however often it is called).
void register_generation_routes();

}  // namespace qv::ai
