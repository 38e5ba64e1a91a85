#include "core/provider_settings/provider_settings_store.hpp"

#include <spdlog/spdlog.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "core/db/engine.hpp"
#include "core/db/models/settings_models.hpp"
#include "core/provider_settings/provider_settings_fields.hpp"
#include "core/settings/settings.hpp"
#include "core/settings/settings_registry.hpp"
#include "core/user_config/user_config.hpp"
#include "core/user_config/user_config_merge.hpp"
#include "core/user_config/user_config_store.hpp"

namespace qv::core {

using db::ProviderSettings;
using db::Table;

namespace {

std::optional<ProviderSettings> load_row(db::DbSession& session) {
  return Table<ProviderSettings>::get(session, PROVIDER_SETTINGS_ID);
}

// Replaces row 1's object, creating the row when missing: one statement, so a twin made at the
// same moment by another server is written over instead of failing on the key.
void store_row(db::DbSession& session, const Json& config) {
  session.execute(
      "INSERT INTO \"provider_settings\" (\"id\", \"config\", \"updated_at\") VALUES (?, ?, ?) "
      "ON CONFLICT (\"id\") DO UPDATE SET \"config\" = excluded.\"config\", \"updated_at\" = excluded.\"updated_at\"",
      {db::Param(PROVIDER_SETTINGS_ID), db::json_param(config), db::Param(db::get_current_utc_datetime())});
}

// Row 1 read for a change that writes it back: inside the caller's transaction, locked until it
// ends (FOR UPDATE on PostgreSQL; SQLite's transaction already holds the write lock), so two
// saves on two servers each merge into what the other wrote.
std::optional<ProviderSettings> load_row_for_change(db::DbSession& session) {
  if (session.dialect() == db::Dialect::postgresql)
    (void)session.select_value("SELECT \"id\" FROM \"provider_settings\" WHERE \"id\" = ? FOR UPDATE",
                               {db::Param(PROVIDER_SETTINGS_ID)});
  return load_row(session);
}

void mirror_into_file(const Json& config) {
  const auto path = user_config_path();
  if (!path) return;
  update_user_config_file(*path, [&](Json current) { return mirrored_user_config_object(config, current); });
}

}  // namespace

void mirror_provider_settings_into_file(const Json& config) {
  const auto path = user_config_path();
  if (!path) return;
  // Several servers may share one file: the one that changed the row has written it already.
  const Json current = read_user_config_file(*path);
  if (mirrored_user_config_object(config, current) == current) return;
  mirror_into_file(config);
}

Json mirrored_user_config_object(const Json& config, const Json& current_file) {
  Json out = sanitize_provider_settings(config);
  if (current_file.is_object())
    for (auto it = current_file.begin(); it != current_file.end(); ++it)
      if (is_auth_key(it.key())) out[it.key()] = it.value();
  return out;
}

Json migrate_provider_settings_from_file(db::DbSession& session) {
  auto row = load_row(session);
  Json config;
  if (!row) {
    const auto path = user_config_path();
    config = sanitize_provider_settings(path ? read_user_config_file(*path) : Json::object());
    store_row(session, config);
    spdlog::info("Migrated provider settings from userConfig.json into the database.");
  } else {
    config = sanitize_provider_settings(row->config);
    if (row->config.is_null() || config != row->config) store_row(session, config);
  }
  mirror_into_file(config);
  return config;
}

Json get_provider_settings(db::DbSession& session) {
  auto row = load_row(session);
  if (!row) return migrate_provider_settings_from_file(session);
  return sanitize_provider_settings(row->config);
}

Json save_provider_settings(db::DbSession& session, const Json& incoming) {
  // Merge, check and commit; run inside the file lock when there is a file, so that the row
  // and the file change together with respect to every other writer of either.
  auto commit_change = [&]() {
    db::Transaction tx(session);
    auto row = load_row_for_change(session);
    Json merged = merge_provider_settings(row ? row->config : Json::object(), incoming);
    // A value that does not fit its key would make the whole file unreadable for the refresh:
    // refuse it before anything is written.
    (void)parse_user_config(merged);
    store_row(session, merged);
    tx.commit();
    return merged;
  };
  const auto path = user_config_path();
  if (!path) return commit_change();
  Json saved;
  update_user_config_file(*path, [&](Json current) {
    saved = commit_change();
    return mirrored_user_config_object(saved, current);
  });
  return saved;
}

void sync_legacy_file_to_provider_settings() {
  const auto path = user_config_path();
  if (!path) return;
  auto session = db::open_session();
  store_row(session, sanitize_provider_settings(read_user_config_file(*path)));
}

void save_codex_tokens_to_user_config(bool include_model) {
  const auto path = user_config_path();
  if (!path) return;
  try {
    update_user_config_file(*path, [&](Json config) {
      auto text_or_null = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
      config["CODEX_ACCESS_TOKEN"] = text_or_null(settings::get_codex_access_token_env());
      config["CODEX_REFRESH_TOKEN"] = text_or_null(settings::get_codex_refresh_token_env());
      config["CODEX_TOKEN_EXPIRES"] = text_or_null(settings::get_codex_token_expires_env());
      config["CODEX_ACCOUNT_ID"] = text_or_null(settings::get_codex_account_id_env());
      config["CODEX_USERNAME"] = text_or_null(settings::get_codex_username_env());
      config["CODEX_EMAIL"] = text_or_null(settings::get_codex_email_env());
      const auto is_pro = settings::parse_bool_or_none(settings::get_codex_is_pro_env());
      config["CODEX_IS_PRO"] = is_pro ? Json(*is_pro) : Json(nullptr);
      if (include_model) config["CODEX_MODEL"] = text_or_null(settings::get_codex_model_env());
      // The row follows the file inside the same lock, so an administrator's save cannot slip
      // in between and write the old tokens back. This may run on a worker thread: it uses a
      // session of its own.
      auto session = db::open_session();
      store_row(session, sanitize_provider_settings(config));
      return config;
    });
  } catch (const std::exception& e) {
    std::printf("Error while saving Codex tokens to user config: %s\n", e.what());
    std::fflush(stdout);
  }
}

}  // namespace qv::core
