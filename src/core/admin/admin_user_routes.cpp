/*
 * Serves the administrator's user endpoints: list, create, password reset and deletion. Each
 * handler calls get_current_admin first; the two that change an existing account then take the id
 * from the path, load the row and refuse with 403 if it is the caller or a superuser. Accounts are
 * shown through public_user, which passes on four fields and leaves the password hash out.
 * Deletion spans database and disk, in that order.
 */
#include <nlohmann/json.hpp>

#include "core/admin/admin_routes.hpp"
#include "core/admin/user_folder_removal.hpp"
#include "core/auth/current_user.hpp"
#include "core/auth/user_accounts.hpp"
#include "core/credentials/auth_records.hpp"
#include "core/credentials/password_hashing.hpp"
#include "core/db/column_subset_query.hpp"
#include "core/db/engine.hpp"
#include "core/db/models/settings_models.hpp"
#include "core/themes/custom_theme_store.hpp"
#include "core/ids/uuid_text.hpp"
#include "util/utf8.hpp"
#include "web/body_record.hpp"
#include "web/http_error.hpp"
#include "web/router.hpp"

namespace qv::core {

namespace {

using db::User;

// Uses only columns that list_users loads, so a partial row and a full one give the same answer.
Json public_user(const User& user) {
  return records::dump(serialize_user(user.id, user.username, user.is_superuser, user.created_at));
}

// The path's user id must be a UUID; anything else is refused like any invalid request value.
std::string user_id_from_path(const web::Request& request) {
  const std::string raw(request.path_param("user_id"));
  // The value returned is the one parse_uuid produced; the raw text appears only in the error.
  if (auto id = parse_uuid(raw)) return *id;
  throw web::RequestValidationError(Json::array(
      {{{"type", "uuid_parsing"},
        {"loc", {"path", "user_id"}},
        {"msg", "Input should be a valid UUID"},
        {"input", raw}}}));
}

web::Response list_users(web::Request& request) {
  (void)get_current_admin(request);
  auto session = db::open_session();
  Json out = Json::array();
  // The password hashes are not read: the list shows none.
  for (const auto& user : db::ColumnSubsetQuery<User>::without({"hashed_password"})
                              .order_by("\"user\".\"created_at\" DESC, \"user\".\"username\" ASC")
                              .all(session))
    out.push_back(public_user(user));
  return web::Response::json(200, out);
}

web::Response create_user(web::Request& request) {
  (void)get_current_admin(request);
  const auto body = web::body_record<AdminCreateUserRequest>(request);
  // Trimmed once, before the name is measured, looked up and stored: " ab " has four characters
  // but is refused as two. The length counts code points, not bytes, so "äöü" passes with three
  // although it takes six bytes in UTF-8.
  const std::string name = util::utf8::strip(body.username);
  if (util::utf8::code_point_count(name) < 3) throw web::HttpError(422, "Username must be at least 3 characters");
  auto session = db::open_session();
  // Looked up before the password is hashed, so a taken name does not cost a hash.
  if (find_user_by_username(session, name)) throw web::HttpError(409, "Username already exists");
  User user;
  user.username = name;
  user.hashed_password = PASSWORD_HELPER.hash(body.password);
  // None of the values from here to auth_version come from the request body, so this route cannot
  // be asked to make a superuser.
  user.is_active = true;
  user.is_verified = true;
  user.is_superuser = false;
  user.admin_slot.reset();
  user.auth_version = 1;
  db::Table<User>::insert(session, user);
  return web::Response::json(201, public_user(user));
}

web::Response reset_password(web::Request& request) {
  const User admin = get_current_admin(request);
  const std::string id = user_id_from_path(request);
  const auto body = web::body_record<AdminResetPasswordRequest>(request);
  auto session = db::open_session();
  auto user = load_user_by_id(session, id);
  if (!user) throw web::HttpError(404, "User not found");
  if (user->id == admin.id || user->is_superuser)
    throw web::HttpError(403, "The primary administrator password is managed through deployment settings");
  user->hashed_password = PASSWORD_HELPER.hash(body.password);
  user->auth_version += 1;  // ends every session of the user; API keys stay valid
  // One save carries both the new hash and the raised version, so the password does not change
  // without the sessions ending.
  db::Table<User>::save(session, *user);
  return web::Response::json(200, public_user(*user));
}

web::Response delete_user(web::Request& request) {
  const User admin = get_current_admin(request);
  const std::string id = user_id_from_path(request);
  auto session = db::open_session();
  auto user = load_user_by_id(session, id);
  if (!user) throw web::HttpError(404, "User not found");
  // The same two conditions as in reset_password. The id test keeps callers from deleting
  // themselves, whatever their own flag says.
  if (user->id == admin.id || user->is_superuser)
    throw web::HttpError(403, "The primary administrator account cannot be deleted");
  {
    // Both deletes share one transaction, so an exception from either leaves the block before the
    // commit. The custom themes need their own delete because their row is found by a key text
    // built from the user id, not by an owner column.
    db::Transaction tx(session);
    db::Table<db::KeyValueSqlModel>::delete_where(
        session, db::Where{"\"keyvaluesqlmodel\".\"key\" = ?", {custom_themes_storage_key(user->id)}});
    // The owner columns cascade: every row of the user and every API key go with it.
    db::Table<User>::remove(session, user->id);
    tx.commit();
  }
  // Runs after the commit because removed folders cannot be rolled back: if the database work
  // fails, the user keeps both rows and files. A filesystem error here comes too late to bring the
  // account back.
  remove_user_folders(user->id);
  return web::Response::empty(204);
}

}  // namespace

void register_admin_user_routes(web::Router& admin) {
  web::RouteDoc list_doc;
  list_doc.summary = "List Users";
  list_doc.response_schema = records::json_schema<std::vector<PublicUser>>();
  admin.get("/users", list_users, list_doc);
  web::RouteDoc create_doc;
  create_doc.summary = "Create User";
  create_doc.success_status = 201;
  create_doc.request_body_schema = records::json_schema<AdminCreateUserRequest>();
  create_doc.response_schema = records::json_schema<PublicUser>();
  create_doc.error_statuses = {{409, "Conflict: the user name is taken"}};
  admin.post("/users", create_user, create_doc);
  web::RouteDoc reset_doc;
  reset_doc.summary = "Reset User Password";
  reset_doc.request_body_schema = records::json_schema<AdminResetPasswordRequest>();
  reset_doc.response_schema = records::json_schema<PublicUser>();
  admin.put("/users/{user_id}/password", reset_password, reset_doc);
  web::RouteDoc delete_doc;
  delete_doc.summary = "Delete User";
  // delete_user answers 204 with an empty body, so no response schema is set.
  delete_doc.success_status = 204;
  admin.del("/users/{user_id}", delete_user, delete_doc);
}

}  // namespace qv::core
