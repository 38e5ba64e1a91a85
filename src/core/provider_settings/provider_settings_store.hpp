#pragma once
// The provider settings row (table provider_settings, id 1) as the master copy of the provider
// settings, mirrored into the user-configuration file with the file's own "AUTH_" keys kept.
//
// Every change of the row that also rewrites the file runs inside the file's lock, so that an
// administrator's save and a Codex token save, in this process or another, never overwrite each
// other's values.
#include "json/json_fwd.hpp"

namespace qv::core::db {
class DbSession;
}

namespace qv::core {

inline constexpr long long PROVIDER_SETTINGS_ID = 1;

// Start-up: creates row 1 from the file (sanitised) when missing, re-sanitises an existing row,
// mirrors the row into the file and returns a copy of the row's object.
Json migrate_provider_settings_from_file(db::DbSession& session);

// The row's object without "AUTH_" keys (the start-up import when the row is missing).
Json get_provider_settings(db::DbSession& session);

// Merges `incoming` into the stored object, checks that the result is a valid UserConfig
// (records::ValidationError, nothing stored, when not), commits the row and mirrors the file.
// Returns the stored object. Does not refresh the settings map; callers do that next.
Json save_provider_settings(db::DbSession& session, const Json& incoming);

// Copies the file's object (sanitised) into the row, replacing the row's object whole.
void sync_legacy_file_to_provider_settings();

// Writes the ChatGPT tokens of the live settings into the file (plus CODEX_MODEL when
// `include_model`) and copies the file into the row, in one locked step. Failures are printed
// and swallowed: the caller's tokens stay in the settings map.
void save_codex_tokens_to_user_config(bool include_model = false);

// Writes the file object that mirrors `config` (below), unless the file already holds it.
void mirror_provider_settings_into_file(const Json& config);

// The file object that mirrors `config`: `config`, then every "AUTH_" key of `current_file`.
Json mirrored_user_config_object(const Json& config, const Json& current_file);

}  // namespace qv::core
