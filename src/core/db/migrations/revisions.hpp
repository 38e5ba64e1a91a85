#pragma once
// The revision chain of the database schema: one linear chain from the oldest revision to the
// head. The ids are stored in databases (table alembic_version, column version_num) and never
// change.
#include <array>
#include <functional>
#include <string_view>
#include <vector>

namespace qv::core::db::migrations {

inline constexpr std::string_view LEGACY_BASELINE_REVISION = "00b3c27a13bc";
inline constexpr std::string_view REVISION_BEFORE_TEMPLATE_CREATE_INFO = "82abdbc476a7";
inline constexpr std::string_view REVISION_TEMPLATE_CREATE_INFO = "95b5127e93cd";
inline constexpr std::string_view REVISION_CHAT_HISTORY = "c7b70d0f31b1";
inline constexpr std::string_view REVISION_TEMPLATE_V2 = "6e4a1b2c3d5f";
inline constexpr std::string_view REVISION_SLIDE_UI = "7f5b2c3d4e6a";
inline constexpr std::string_view REVISION_MERGED_TEMPLATE_V2 = "8a6c4d2e1f30";
inline constexpr std::string_view REVISION_PRESENTATION_FONTS = "9b2d1c4e5f6a";
inline constexpr std::string_view REVISION_TEMPLATE_V2_CHAT_SCOPE = "1d9a4c7b8e2f";
inline constexpr std::string_view REVISION_TEMPLATE_V2_LAYOUTS_OPTIONAL = "2c8f4a1b9d7e";
inline constexpr std::string_view REVISION_FONT_UPLOADS = "5d7e9a1b2c3f";
inline constexpr std::string_view REVISION_TEMPLATE_V2_ID_STRINGS = "3f2a1b4c5d6e";
inline constexpr std::string_view REVISION_TEMPLATE_V2_IS_DEFAULT = "4b7c9d0e1f2a";
inline constexpr std::string_view REVISION_ASYNC_TASKS = "a7d4c9e2f1b3";
inline constexpr std::string_view REVISION_ASYNC_TASK_STATUS_NORMALIZED = "b8e2f4a7c9d1";
inline constexpr std::string_view REVISION_MULTI_USER_AUTH = "c9f1a2b3d4e5";
inline constexpr std::string_view REVISION_USERNAME_PROVIDER_SETTINGS = "d0a2b4c6e8f1";
inline constexpr std::string_view REVISION_PRIMARY_ADMIN_SLOT = "e1b3c5d7f9a2";
inline constexpr std::string_view REVISION_SMART_GENERATION = "f3a7c1d9e5b2";
inline constexpr std::string_view REVISION_QUORVALEN_CLOUD_PROVIDER = "c6e8f1a3b5d7";
inline constexpr std::string_view REVISION_SMART_MODE_BACKFILL = "d2f4a6b8c0e1";
inline constexpr std::string_view REVISION_TEMPLATE_V2_THEME = "e4c7a9b2d6f1";
inline constexpr std::string_view REVISION_UNIFIED_API_KEYS = "026c0ba8b35c";
inline constexpr std::string_view REVISION_TASK_RUNNERS_UNIQUE_KEYS = "5c1e8b3a7d90";
inline constexpr std::string_view REVISION_HEAD = REVISION_TASK_RUNNERS_UNIQUE_KEYS;

// The table the runner keeps the applied revision in (one row, column version_num). The name is
// the conventional one, so that databases written by earlier installations keep their revision.
inline constexpr std::string_view REVISION_TABLE = "alembic_version";

class MigrationContext;

struct Revision {
  std::string_view id;
  std::string_view down_revision;  // empty for the first
  std::string_view description;
  std::function<void(MigrationContext&)> upgrade;
};

// The chain in order, oldest first.
const std::vector<Revision>& revision_chain();
// Revisions that no other revision names as its predecessor.
std::vector<std::string_view> revision_heads();
bool is_known_revision(std::string_view id);

}  // namespace qv::core::db::migrations
