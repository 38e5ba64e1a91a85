/*
 * Row structs whose member initialisers run for every new object, so a default-constructed row
 * already has its own id and creation time. The static table() of each struct ties these members
 * to columns.
 */
#pragma once
// Image assets (owner-scoped) and uploaded fonts (shared).
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/db/table.hpp"
#include "core/db/timestamp.hpp"
#include "core/ids/uuid_text.hpp"

namespace qv::core::db {

// Table "imageasset".
struct ImageAsset {
  static constexpr OwnerRule owner_rule = OwnerRule::owned;
  std::string id = new_uuid();
  std::optional<std::string> owner_id;
  Timestamp created_at = get_current_utc_datetime();
  bool is_uploaded = false;
  std::string path;
  // A default Json is null, not an empty object, so test for that before reading keys.
  Json extras;

  static const TableDef<ImageAsset>& table();
};

// Table "font_uploads".
struct FontUpload {
  static constexpr OwnerRule owner_rule = OwnerRule::shared;
  std::string id = new_uuid();
  Timestamp created_at = get_current_utc_datetime();
  std::string filename;
  std::string path;  // relative to the application-data folder
  std::string normalized_family_name;
  // An empty optional keeps a missing name apart from an empty text; normalized_family_name above
  // has no such state.
  std::optional<std::string> family_name;
  std::optional<std::string> subfamily_name;
  std::optional<std::string> full_name;
  std::optional<std::string> postscript_name;
  std::optional<long long> weight_class;
  std::optional<long long> width_class;
  std::optional<std::string> format;
  long long size_bytes = 0;
  Json extras;

  static const TableDef<FontUpload>& table();
};

}  // namespace qv::core::db
