/*
 * Settles at start-up which user is the primary administrator and gives that user the rows nobody
 * owns. The environment is read once into a BootstrapSettings, and the database then decides the
 * path: an administrator who is already there is kept or reset, an empty user table gets a first
 * one, and users without an administrator stop the start. Both paths finish with
 * assign_ownerless_rows, except when there is no name or password to make an administrator from.
 * Settings are checked and passwords hashed before the first write, so a bad value leaves the
 * database untouched.
 */
#include "core/auth/bootstrap_admin.hpp"

#include <spdlog/spdlog.h>

#include <array>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/credentials/auth_secret.hpp"
#include "core/credentials/password_hashing.hpp"
#include "core/credentials/verified_api_key_cache.hpp"
#include "core/db/engine.hpp"
#include "core/db/errors.hpp"
#include "core/db/models/user_models.hpp"
#include "core/db/table.hpp"
#include "core/settings/settings.hpp"
#include "core/settings/settings_registry.hpp"
#include "core/themes/custom_theme_store.hpp"
#include "util/utf8.hpp"

namespace qv::core {

namespace {

// These names are joined straight into the SQL text, so they must stay constants and never come
// from input. A table listed here needs a nullable owner_id column.
constexpr std::array<const char*, 10> OWNER_SCOPED_TABLES{
    "presentations", "slides", "presentation_layout_codes", "templates", "async_tasks",
    "async_presentation_generation_tasks", "chat_history_messages", "imageasset", "template_create_infos",
    "webhook_subscriptions"};

struct BootstrapSettings {
  bool reset = false;
  std::string username;                  // trimmed, may be empty
  std::optional<std::string> password;   // as given; none when unset or empty
};

// Either flag alone asks for a reset. The name is stripped, so one made only of blanks counts as
// not given; the password is taken exactly as it stands, blanks included.
BootstrapSettings read_bootstrap_settings() {
  BootstrapSettings s;
  s.reset = settings::is_truthy(settings::get("RESET_AUTH")) ||
            settings::is_truthy(settings::get("AUTH_OVERRIDE_FROM_ENV"));
  s.username = util::utf8::strip(settings::get("AUTH_USERNAME").value_or(""));
  if (auto p = settings::get("AUTH_PASSWORD"); p && !p->empty()) s.password = *p;
  return s;
}

// The length is counted in code points, not bytes: four two-byte letters fill 8 bytes and are
// still refused.
std::string hash_environment_password(const std::string& password) {
  if (util::utf8::code_point_count(password) < 8)
    throw std::runtime_error("AUTH_PASSWORD must be at least 8 characters");
  return PASSWORD_HELPER.hash(password);
}

std::optional<db::User> find_administrator(db::DbSession& session) {
  // Any administrator will do; the one already holding the primary slot comes first.
  auto admins = db::Query<db::User>().where("\"user\".\"is_superuser\" = ?", {db::Param(true)}).all(session);
  if (admins.empty()) return std::nullopt;
  for (auto& a : admins)
    if (a.admin_slot == "primary") return std::move(a);
  return std::move(admins.front());
}

void bootstrap_existing_admin(db::DbSession& session, db::User admin, const BootstrapSettings& s) {
  if (!s.reset) {
    // Without a reset the name, password and keys stay as they are. Only the slot is written,
    // which promotes an administrator found without it and changes nothing for one who holds it.
    db::Table<db::User>::update(session, admin.id, {{"admin_slot", db::Param("primary")}});
    assign_ownerless_rows(session, admin.id);
    return;
  }
  if (!s.password)
    throw std::runtime_error(
        "RESET_AUTH and AUTH_OVERRIDE_FROM_ENV require AUTH_PASSWORD so account ownership and data can be preserved");
  const std::string hash = hash_environment_password(*s.password);
  // With no AUTH_USERNAME the present name stays, so a reset can change the password alone.
  if (!s.username.empty()) admin.username = s.username;
  {
    // The new credentials and the removal of the keys are committed together, so no key outlives
    // the old password. Raising auth_version, say from 3 to 4, voids the session tokens that carry
    // the old number.
    db::Transaction tx(session);
    db::Table<db::User>::update(session, admin.id,
                                {{"admin_slot", db::Param("primary")},
                                 {"username", db::Param(admin.username)},
                                 {"hashed_password", db::Param(hash)},
                                 {"auth_version", db::Param(admin.auth_version + 1)}});
    // Every key of every user: whoever held the old credentials may have made some.
    session.execute("DELETE FROM \"api_keys\"");
    tx.commit();
  }
  // This waits for the commit, because a cache emptied earlier could be filled again from key rows
  // that were still there.
  verified_api_key_cache().clear();
  // A new signing key ends every session token of every user.
  persist_admin_credentials(admin.username, hash, /*rotate_secret=*/true);
  spdlog::warn("Recovered bootstrap administrator credentials from environment.");
  assign_ownerless_rows(session, admin.id);
}

void bootstrap_first_admin(db::DbSession& session, const BootstrapSettings& s) {
  const auto legacy = get_legacy_admin_credentials();
  std::string name;
  // A reset puts the environment first, otherwise the legacy name wins. With the legacy name
  // "anna" and AUTH_USERNAME "root", the result is "root" on a reset and "anna" without one.
  if (s.reset && !s.username.empty()) name = s.username;
  else if (legacy.username) name = *legacy.username;
  else name = s.username;
  if (name.empty()) return;  // the setup route makes the first administrator

  std::string hash;
  // The same order holds for the password, but it is chosen apart from the name: a reset that
  // gives only a name keeps the legacy hash. With no source at all nothing is created, as with an
  // empty name.
  if (s.reset && s.password) hash = hash_environment_password(*s.password);
  else if (legacy.password_hash) hash = *legacy.password_hash;  // upgraded at the first login
  else if (s.password) hash = hash_environment_password(*s.password);
  else return;

  db::User admin;
  admin.username = name;
  admin.hashed_password = hash;
  admin.is_active = true;
  admin.is_verified = true;
  // find_administrator looks for this flag at the next start; without it that start would find a
  // user but no administrator and stop.
  admin.is_superuser = true;
  admin.admin_slot = "primary";
  admin.auth_version = 1;
  try {
    db::Table<db::User>::insert(session, admin);
  } catch (const db::IntegrityError&) {
    // Another server starting on this database made the administrator first (the primary
    // slot and the name are unique): theirs stands, and this start goes on with it.
    auto twin = find_administrator(session);
    // With no administrator to be found, the conflict had some other cause, so the error goes on
    // to the caller.
    if (!twin) throw;
    spdlog::info("The bootstrap administrator was created by another server.");
    assign_ownerless_rows(session, twin->id);
    // Returning here skips persist_admin_credentials, since this server's name and hash may differ
    // from those in the row that stands.
    return;
  }
  persist_admin_credentials(admin.username, hash);
  assign_ownerless_rows(session, admin.id);
  spdlog::info("Migrated the bootstrap administrator into the user database.");
}

}  // namespace

// It can run at every start: a row that has received an owner no longer matches the NULL test, so
// a repeat leaves it alone.
void assign_ownerless_rows(db::DbSession& session, std::string_view admin_id) {
  const db::Param owner = db::uuid_param(std::string(admin_id));
  db::Transaction tx(session);
  for (const char* table : OWNER_SCOPED_TABLES)
    session.execute("UPDATE \"" + std::string(table) + "\" SET \"owner_id\" = ? WHERE \"owner_id\" IS NULL", {owner});
  session.execute("UPDATE \"template_v2\" SET \"owner_id\" = ? WHERE \"owner_id\" IS NULL AND \"is_default\" = ?",
                  {owner, db::Param(false)});
  // The shared custom-theme row becomes the administrator's own, unless it already has one.
  const std::string personal_key = custom_themes_storage_key(std::string(admin_id));
  // The NOT EXISTS test keeps the rename from producing a second row under the same personal key.
  // When it blocks the rename, the shared row stays under its old key.
  session.execute(
      "UPDATE \"keyvaluesqlmodel\" SET \"key\" = ? WHERE \"key\" = ? AND NOT EXISTS "
      "(SELECT 1 FROM \"keyvaluesqlmodel\" AS \"mine\" WHERE \"mine\".\"key\" = ?)",
      {db::Param(personal_key), db::Param(std::string(THEMES_STORAGE_KEY)), db::Param(personal_key)});
  tx.commit();
}

void bootstrap_database_admin() {
  const BootstrapSettings s = read_bootstrap_settings();
  // An empty name passes, as it means "not given". A name such as "ab" stops the start even when
  // an administrator exists and no reset was asked for.
  if (!s.username.empty() && util::utf8::code_point_count(s.username) < 3)
    throw std::runtime_error("AUTH_USERNAME must be at least 3 characters");
  auto session = db::open_session();
  if (auto admin = find_administrator(session)) return bootstrap_existing_admin(session, std::move(*admin), s);
  // No administrator was found above, so a row here is an ordinary account. The creation path is
  // meant for an empty table only.
  if (session.select_value("SELECT 1 FROM \"user\" LIMIT 1"))
    throw std::runtime_error("User accounts exist but no bootstrap administrator is configured");
  bootstrap_first_admin(session, s);
}

}  // namespace qv::core
