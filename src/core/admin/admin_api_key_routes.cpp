/*
 * Serves the administrator's API-key endpoints: list, create, reveal and revoke. Each handler
 * calls get_current_admin before it opens a session, so a caller refused there reaches no key.
 * Revoking deletes nothing: it sets revoked_at, which reveal_key tests before it gives out a token
 * again. Answers are built from public_form, except that creation adds the token and revealing
 * returns just the id and the token.
 */
#include <nlohmann/json.hpp>

#include "core/admin/admin_routes.hpp"
#include "core/auth/api_keys.hpp"
#include "core/auth/current_user.hpp"
#include "core/auth/user_accounts.hpp"
#include "core/credentials/api_key_format.hpp"
#include "core/credentials/auth_records.hpp"
#include "core/db/column_subset_query.hpp"
#include "core/db/engine.hpp"
#include "core/ids/uuid_text.hpp"
#include "web/body_record.hpp"
#include "web/http_error.hpp"
#include "web/router.hpp"

namespace qv::core {

namespace {

using db::ApiKey;

// An unset time stays unset, so a key that was never used or revoked shows no date.
std::optional<std::string> iso(const std::optional<db::Timestamp>& t) {
  return t ? std::optional<std::string>(db::format_iso_timestamp(*t)) : std::nullopt;
}

// Copies field by field instead of dumping the row, so a column added to ApiKey stays out of the
// answers until it is listed here. It must not read secret_hash or token_encrypted, which
// list_keys leaves unloaded.
ApiKeyPublic public_form(const ApiKey& key) {
  ApiKeyPublic out;
  out.id = key.id;
  out.user_id = key.user_id;
  out.created_by_id = key.created_by_id;
  out.label = key.label;
  out.created_at = db::format_iso_timestamp(key.created_at);
  out.expires_at = db::format_iso_timestamp(key.expires_at);
  out.last_used_at = iso(key.last_used_at);
  out.revoked_at = iso(key.revoked_at);
  return out;
}

// The path text goes to the lookup as it came, without a UUID check; both callers turn an empty
// result into a 404.
std::optional<ApiKey> load_key(db::DbSession& session, std::string_view id) {
  return db::Table<ApiKey>::get(session, id);
}

web::Response list_keys(web::Request& request) {
  (void)get_current_admin(request);
  auto session = db::open_session();
  Json out = Json::array();
  // The list shows no secret: the key's hash and its encrypted token are not read.
  for (const auto& key : db::ColumnSubsetQuery<ApiKey>::without({"secret_hash", "token_encrypted"})
                             .order_by("\"api_keys\".\"created_at\" DESC")
                             .all(session))
    out.push_back(records::dump(public_form(key)));
  return web::Response::json(200, out);
}

web::Response create_key(web::Request& request) {
  // The administrator's record is kept here, unlike in the other handlers, because issue_api_key
  // takes its id beside the owner's.
  const db::User admin = get_current_admin(request);
  const auto body = web::body_record<AdminCreateApiKeyRequest>(request);
  auto session = db::open_session();
  const auto user = load_user_by_id(session, body.user_id);
  // A missing user and an inactive one get the same 404, so no key is issued for an account that
  // is switched off.
  if (!user || !user->is_active) throw web::HttpError(404, "Active user not found");
  const IssuedApiKey issued = issue_api_key(session, user->id, admin.id, body.label, body.expiry_days);
  ApiKeyCreated created;
  // Assigns only the ApiKeyPublic base of the record, so creation and list share one conversion;
  // the token, which the base assignment does not set, follows on its own.
  static_cast<ApiKeyPublic&>(created) = public_form(issued.row);
  created.token = issued.token;
  return web::Response::json(201, records::dump(created));
}

web::Response reveal_key(web::Request& request) {
  (void)get_current_admin(request);
  auto session = db::open_session();
  const auto key = load_key(session, request.path_param("api_key_id"));
  if (!key) throw web::HttpError(404, "API key not found");
  // Tested before the token is recovered, so a revoked key answers 410 even if its token could not
  // be revealed, which alone would give 409.
  if (key->revoked_at) throw web::HttpError(410, "API key has been revoked");
  const auto token = reveal_api_key(*key);
  if (!token) throw web::HttpError(409, "This API key cannot be revealed");
  auto response = web::Response::json(200, records::dump(ApiKeyToken{key->id, *token}));
  // A secret in the answer: no cache may keep it.
  response.set_header("Cache-Control", "no-store");
  // HTTP/1.0 caches do not know Cache-Control; this header is for them.
  response.set_header("Pragma", "no-cache");
  return response;
}

web::Response revoke_key(web::Request& request) {
  (void)get_current_admin(request);
  auto session = db::open_session();
  auto key = load_key(session, request.path_param("api_key_id"));
  if (!key) throw web::HttpError(404, "API key not found");
  // Repeating the call changes nothing: the first revocation time is kept, no save runs, and the
  // answer is still 200 with the key.
  if (!key->revoked_at) {
    key->revoked_at = db::get_current_utc_datetime();
    db::Table<ApiKey>::save(session, *key);
  }
  return web::Response::json(200, records::dump(public_form(*key)));
}

}  // namespace

void register_admin_api_key_routes(web::Router& admin) {
  web::RouteDoc list_doc;
  list_doc.summary = "List Api Keys";
  list_doc.response_schema = records::json_schema<std::vector<ApiKeyPublic>>();
  admin.get("/api-keys", list_keys, list_doc);
  web::RouteDoc create_doc;
  create_doc.summary = "Create Api Key";
  // create_key sets its own 201, so a change of status has to be made in both places.
  create_doc.success_status = 201;
  create_doc.request_body_schema = records::json_schema<AdminCreateApiKeyRequest>();
  create_doc.response_schema = records::json_schema<ApiKeyCreated>();
  create_doc.error_statuses = {{404, "Not Found: no active user of that id"}};
  admin.post("/api-keys", create_key, create_doc);
  web::RouteDoc reveal_doc;
  reveal_doc.summary = "Reveal Api Key";
  reveal_doc.response_schema = records::json_schema<ApiKeyToken>();
  reveal_doc.error_statuses = {{409, "Conflict: this key cannot be revealed"}, {410, "Gone: the key was revoked"}};
  admin.get("/api-keys/{api_key_id}/token", reveal_key, reveal_doc);
  web::RouteDoc revoke_doc;
  revoke_doc.summary = "Revoke Api Key";
  revoke_doc.response_schema = records::json_schema<ApiKeyPublic>();
  admin.post("/api-keys/{api_key_id}/revoke", revoke_key, revoke_doc);
}

}  // namespace qv::core
