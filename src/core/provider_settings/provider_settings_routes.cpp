#include "core/provider_settings/provider_settings_routes.hpp"

#include "core/db/engine.hpp"
#include "core/provider_settings/cloud_account_status.hpp"
#include "core/provider_settings/provider_settings_fields.hpp"
#include "core/provider_settings/provider_settings_follow.hpp"
#include "core/provider_settings/provider_settings_store.hpp"
#include "core/provider_settings/settings_admin_check.hpp"
#include "core/user_config/env_refresh.hpp"
#include "web/http_error.hpp"
#include "web/router.hpp"

namespace qv::core {

namespace {

// Stored secrets never leave the server in answers (here and in the save's answer): each one
// that holds a value reads as the placeholder, which a save may send back to keep it.
web::Response settings_answer(Json config, db::DbSession& session) {
  Json out = mask_provider_settings_secrets(config);
  const auto cloud = read_cloud_account_status(session);
  out["QUORVALEN_CONNECTED"] = cloud.connected;
  out["QUORVALEN_EMAIL"] = cloud.email ? Json(*cloud.email) : Json(nullptr);
  return web::Response::json(200, out);
}

Json settings_object_body(web::Request& request) {
  Json body = request.json_body();
  if (body.is_null())
    throw web::RequestValidationError(
        Json::array({{{"type", "missing"}, {"loc", {"body"}}, {"msg", "Field required"}, {"input", nullptr}}}));
  if (!body.is_object())
    throw web::RequestValidationError(Json::array(
        {{{"type", "dict_type"}, {"loc", {"body"}}, {"msg", "Input should be a valid dictionary"}, {"input", body}}}));
  return body;
}

}  // namespace

void register_provider_settings_routes(web::Router& admin) {
  web::RouteDoc read_doc;
  read_doc.summary = "Get Provider Settings";
  // Setting names to their values, secrets masked, with the cloud account's state.
  read_doc.response_schema = Json{{"title", "ProviderSettings"},
                                  {"type", "object"},
                                  {"properties", {{"QUORVALEN_CONNECTED", {{"type", "boolean"}}},
                                                  {"QUORVALEN_EMAIL", {{"anyOf", {{{"type", "string"}}, {{"type", "null"}}}}}}}},
                                  {"required", {"QUORVALEN_CONNECTED", "QUORVALEN_EMAIL"}},
                                  {"additionalProperties", true}};
  admin.get("/provider-settings", [](web::Request& request) {
    require_settings_admin(request);
    auto session = db::open_session();
    // What the route shows must be what this server runs with, also when another server saved it.
    follow_provider_settings_row(session);
    return settings_answer(get_provider_settings(session), session);
  }, read_doc);

  web::RouteDoc write_doc;
  write_doc.summary = "Update Provider Settings";
  write_doc.request_body_schema = Json{{"type", "object"}, {"additionalProperties", true}};
  write_doc.response_schema = Json{{"title", "SavedProviderSettings"}, {"type", "object"}, {"additionalProperties", true}};
  admin.put("/provider-settings", [](web::Request& request) {
    require_settings_admin(request);
    Json incoming = settings_object_body(request);
    auto session = db::open_session();
    incoming = restore_masked_secrets(incoming, get_provider_settings(session));
    Json saved = save_provider_settings(session, incoming);
    // The next request must already run with the new settings.
    update_env_with_user_config();
    return web::Response::json(200, mask_provider_settings_secrets(saved));
  }, write_doc);
}

}  // namespace qv::core
