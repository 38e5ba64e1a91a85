#pragma once
// What a forwarded request becomes at the cloud: the presentation it concerns (id and
// generation mode), the cloud path and method, and the body after the rewrites.
#include <optional>
#include <string>

#include "json/json_fwd.hpp"

namespace qv::web {
class Request;
}
namespace qv::core::db {
class DbSession;
}

namespace qv::ai::cloud_proxy {

struct PresentationContext {
  std::optional<std::string> presentation_id;
  std::string generation_mode = "standard";  // or "smart"
};

// `body` is the request body as an object, or null when it is none.
PresentationContext resolve_presentation_context(const web::Request& request, const std::string& path,
                                                 const Json& body, const std::optional<std::string>& owner_id);

struct CloudCall {
  std::string path;
  std::string method;
  std::optional<Json> body;  // set when the body was rewritten
};

// The cloud request for a local path (decoded, already checked). The merged deck of a single
// slide update fetches the deck from the cloud: HttpError 400 without a presentation id or
// slide, QuorvalenCloudError when the fetch fails.
CloudCall plan_cloud_call(core::db::DbSession& session, const std::string& issuer, const std::string& path,
                          const std::string& method, const Json& body, const PresentationContext& context);

// GET path of the whole deck: /api/v1/ppt/presentation/<id>/ui, or /api/v2/... for smart.
std::string cloud_deck_path(const std::string& presentation_id, const std::string& generation_mode);

// A slide as the smart update takes it.
Json smart_slide(const Json& slide, const std::string& presentation_id);

}  // namespace qv::ai::cloud_proxy
