#include "core/db/migrations/revisions.hpp"

#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "core/db/migrations/migration_context.hpp"
#include "core/db/model_registry.hpp"

namespace qv::core::db::migrations {
namespace {

// Historical shapes are the current definitions with the later columns left out, so that a
// fresh database built by the whole chain ends with exactly the current columns.
const TableSchema& head(std::string_view table) {
  const TableInfo* info = model_table(table);
  if (!info) throw std::logic_error("No such table in the data model: " + std::string(table));
  return info->schema;
}

const ColumnDef& head_column(std::string_view table, std::string_view column) {
  const ColumnDef* c = head(table).find(column);
  if (!c) throw std::logic_error("No such column in the data model: " + std::string(table) + "." + std::string(column));
  return *c;
}

// A table as a revision before the one that first makes its rows unique creates or completes
// it: without its unique indexes, which that revision adds once the rows are made unique.
TableSchema without_unique_indexes(TableSchema table) {
  std::erase_if(table.indexes, [](const TableIndex& index) { return index.unique; });
  return table;
}

void add_head_column(MigrationContext& m, std::string_view table, std::string_view column,
                     std::optional<ServerDefault> backfill = {}) {
  m.add_column(table, head_column(table, column), std::move(backfill));
}

ServerDefault text_default(std::string text) { return {ServerDefault::Kind::text, 0, std::move(text)}; }
ServerDefault bool_default(bool v) { return {ServerDefault::Kind::boolean, v ? 1 : 0, {}}; }

// The access-token table of the first multi-user revision, replaced by api_keys at the head.
TableSchema access_tokens_table() {
  ColumnDef token;
  token.name = "token";
  token.length = 43;
  token.primary_key = true;
  token.nullable = false;
  ColumnDef created;
  created.name = "created_at";
  created.type = ColumnType::timestamp;
  created.nullable = false;
  created.index = true;
  ColumnDef user;
  user.name = "user_id";
  user.type = ColumnType::uuid;
  user.nullable = false;
  user.foreign_key = ForeignKey{"user", "id", "CASCADE"};
  return TableSchema{"access_tokens", {token, created, user}, {}};
}

void baseline(MigrationContext& m) {
  m.ensure_table(head("presentations").without(
      {"owner_id", "version", "theme", "fonts", "generation_mode", "community_design_ids"}));
  m.ensure_table(head("slides").without({"owner_id", "ui"}));
  m.ensure_table(head("presentation_layout_codes").without({"owner_id"}));
  m.ensure_table(head("templates").without({"owner_id"}));
  m.ensure_table(head("imageasset").without({"owner_id"}));
  m.ensure_table(without_unique_indexes(head("keyvaluesqlmodel")));
  m.ensure_table(head("ollamapullstatus"));
  m.ensure_table(head("async_presentation_generation_tasks").without({"owner_id"}));
  m.ensure_table(head("webhook_subscriptions").without({"owner_id"}));
}

void presentation_theme(MigrationContext& m) { add_head_column(m, "presentations", "theme"); }

void template_create_info(MigrationContext& m) { m.ensure_table(head("template_create_infos").without({"owner_id"})); }

void chat_history(MigrationContext& m) {
  m.ensure_table(head("chat_history_messages").without({"owner_id", "template_v2_id"}));
}

void template_v2(MigrationContext& m) {
  TableSchema t = head("template_v2").without({"owner_id", "merged_components", "is_default", "theme"});
  // Ids began as UUIDs and layouts as a required column; later revisions change both.
  for (auto& c : t.columns) {
    if (c.name == "id") c.type = ColumnType::uuid;
    if (c.name == "layouts") c.nullable = false;
  }
  // An early development form of the table carried clustering columns that never shipped.
  m.drop_column("template_v2", "cluster_candidates");
  m.drop_column("template_v2", "clusters");
  m.ensure_table(t);
  add_head_column(m, "presentations", "version", text_default("v1-standard"));
}

void slide_ui(MigrationContext& m) { add_head_column(m, "slides", "ui"); }

void merged_template_v2(MigrationContext& m) { add_head_column(m, "template_v2", "merged_components"); }

void presentation_fonts(MigrationContext& m) { add_head_column(m, "presentations", "fonts"); }

void template_v2_chat_scope(MigrationContext& m) {
  ColumnDef c = head_column("chat_history_messages", "template_v2_id");
  // The reference follows the type template_v2.id has at this point.
  if (const auto id = m.inspect().column("template_v2", "id"); id && id->is_uuid) c.type = ColumnType::uuid;
  m.add_column("chat_history_messages", c);
}

void template_v2_layouts_optional(MigrationContext& m) { m.make_nullable("template_v2", "layouts"); }

void font_uploads(MigrationContext& m) { m.ensure_table(head("font_uploads")); }

void template_v2_id_strings(MigrationContext& m) {
  m.uuid_column_to_text("template_v2", "id");
  m.uuid_column_to_text("chat_history_messages", "template_v2_id");
}

void template_v2_is_default(MigrationContext& m) { add_head_column(m, "template_v2", "is_default", bool_default(false)); }

void async_tasks(MigrationContext& m) { m.ensure_table(head("async_tasks").without({"owner_id"})); }

void async_task_status_normalized(MigrationContext& m) {
  if (!m.inspect().has_column("async_tasks", "status")) return;
  // Statuses were once written as enum member names ("PENDING", "AsyncTaskStatus.PENDING").
  m.execute("UPDATE async_tasks SET status = lower(status) WHERE status <> lower(status)");
  m.execute("UPDATE async_tasks SET status = substr(status, 17) WHERE status LIKE 'asynctaskstatus.%'");
}

void multi_user_auth(MigrationContext& m) {
  m.ensure_table(head("user").without({"admin_slot"}));
  m.ensure_table(access_tokens_table());
  for (const char* table : {"presentations", "slides", "presentation_layout_codes", "templates",
                            "chat_history_messages", "imageasset", "template_create_infos", "async_tasks",
                            "async_presentation_generation_tasks", "webhook_subscriptions", "template_v2"})
    add_head_column(m, table, "owner_id");
}

void username_provider_settings(MigrationContext& m) {
  // No backfill: existing accounts without a name keep NULL, which the unique index allows.
  add_head_column(m, "user", "username");
  m.ensure_index("user", head_column("user", "username"));
  m.ensure_table(head("provider_settings"));
}

void primary_admin_slot(MigrationContext& m) { add_head_column(m, "user", "admin_slot"); }

void smart_generation(MigrationContext& m) {
  add_head_column(m, "presentations", "generation_mode");
  add_head_column(m, "presentations", "community_design_ids");
}

void quorvalen_cloud_provider(MigrationContext& m) { m.ensure_table(head("quorvalen_cloud_provider")); }

void smart_mode_backfill(MigrationContext& m) {
  if (!m.inspect().has_column("presentations", "generation_mode")) return;
  m.execute("UPDATE presentations SET generation_mode = lower(generation_mode) "
            "WHERE generation_mode IS NOT NULL AND generation_mode <> lower(generation_mode)");
  m.execute("UPDATE presentations SET generation_mode = 'standard' "
            "WHERE generation_mode IS NULL OR generation_mode NOT IN ('standard', 'smart')");
}

void template_v2_theme(MigrationContext& m) { add_head_column(m, "template_v2", "theme"); }

void unified_api_keys(MigrationContext& m) {
  m.ensure_table(head("api_keys"));
  m.drop_table("access_tokens");
  // The head also makes sure every current table and column exists, that columns the model
  // allows to be null are nullable, and that template ids are text: inference can place a
  // database above a revision it never ran (a revision without a sign of its own shares the
  // next one's), or a hand-made database may lack parts earlier revisions would have made.
  for (const TableInfo* table : model_tables()) {
    m.ensure_table(without_unique_indexes(table->schema));
    for (const auto& c : table->schema.columns)
      if (c.nullable) m.make_nullable(table->name(), c.name);
  }
  template_v2_id_strings(m);
}

// Rows of one key, kept by earlier servers whose key column was not unique, become the one row
// that the readers saw (the first in id order). A theme list keeps the themes of its twins as
// well (a twin was made by two first creations at once, and its themes were never shown since).
void merge_key_value_twins(MigrationContext& m) {
  const auto keys = m.session().select(
      "SELECT \"key\" FROM \"keyvaluesqlmodel\" GROUP BY \"key\" HAVING COUNT(*) > 1", {}, 1);
  for (const auto& key_row : keys) {
    const std::string key = key_row[0].value_or("");
    const auto rows = m.session().select(
        "SELECT \"id\", \"value\" FROM \"keyvaluesqlmodel\" WHERE \"key\" = ? ORDER BY \"id\"", {Param(key)}, 2);
    if (rows.size() < 2) continue;
    const std::string kept = rows[0][0].value_or("");
    if (key.rfind("presentation_custom_themes", 0) == 0) {
      Json merged = Json::parse(rows[0][1].value_or("null"), nullptr, false);
      if (!merged.is_object()) merged = Json::object();
      if (!merged["themes"].is_array()) merged["themes"] = Json::array();
      std::set<std::string> ids;
      for (const auto& theme : merged["themes"])
        if (theme.is_object() && theme.contains("id") && theme["id"].is_string()) ids.insert(theme["id"].get<std::string>());
      for (size_t i = 1; i < rows.size(); ++i) {
        const Json twin = Json::parse(rows[i][1].value_or("null"), nullptr, false);
        if (!twin.is_object() || !twin.contains("themes") || !twin["themes"].is_array()) continue;
        for (const auto& theme : twin["themes"]) {
          const bool named = theme.is_object() && theme.contains("id") && theme["id"].is_string();
          if (named && !ids.insert(theme["id"].get<std::string>()).second) continue;
          merged["themes"].push_back(theme);
        }
      }
      m.execute("UPDATE \"keyvaluesqlmodel\" SET \"value\" = ? WHERE \"id\" = ?", {json_param(merged), uuid_param(kept)});
    }
    m.execute("DELETE FROM \"keyvaluesqlmodel\" WHERE \"key\" = ? AND \"id\" <> ?", {Param(key), uuid_param(kept)});
  }
}

void task_runners_and_unique_keys(MigrationContext& m) {
  add_head_column(m, "async_tasks", "runner");
  add_head_column(m, "async_tasks", "lease_expires_at");
  if (!m.inspect().has_table("keyvaluesqlmodel")) return;
  merge_key_value_twins(m);
  m.ensure_indexes(head("keyvaluesqlmodel"));
}

}  // namespace

const std::vector<Revision>& revision_chain() {
  static const std::vector<Revision> chain{
      {LEGACY_BASELINE_REVISION, "", "baseline tables", baseline},
      {REVISION_BEFORE_TEMPLATE_CREATE_INFO, LEGACY_BASELINE_REVISION, "presentations.theme", presentation_theme},
      {REVISION_TEMPLATE_CREATE_INFO, REVISION_BEFORE_TEMPLATE_CREATE_INFO, "template_create_infos", template_create_info},
      {REVISION_CHAT_HISTORY, REVISION_TEMPLATE_CREATE_INFO, "chat_history_messages", chat_history},
      {REVISION_TEMPLATE_V2, REVISION_CHAT_HISTORY, "template_v2 and presentations.version", template_v2},
      {REVISION_SLIDE_UI, REVISION_TEMPLATE_V2, "slides.ui", slide_ui},
      {REVISION_MERGED_TEMPLATE_V2, REVISION_SLIDE_UI, "template_v2.merged_components", merged_template_v2},
      {REVISION_PRESENTATION_FONTS, REVISION_MERGED_TEMPLATE_V2, "presentations.fonts", presentation_fonts},
      {REVISION_TEMPLATE_V2_CHAT_SCOPE, REVISION_PRESENTATION_FONTS, "chat_history_messages.template_v2_id",
       template_v2_chat_scope},
      {REVISION_TEMPLATE_V2_LAYOUTS_OPTIONAL, REVISION_TEMPLATE_V2_CHAT_SCOPE, "template_v2.layouts nullable",
       template_v2_layouts_optional},
      {REVISION_FONT_UPLOADS, REVISION_TEMPLATE_V2_LAYOUTS_OPTIONAL, "font_uploads", font_uploads},
      {REVISION_TEMPLATE_V2_ID_STRINGS, REVISION_FONT_UPLOADS, "template ids as text", template_v2_id_strings},
      {REVISION_TEMPLATE_V2_IS_DEFAULT, REVISION_TEMPLATE_V2_ID_STRINGS, "template_v2.is_default", template_v2_is_default},
      {REVISION_ASYNC_TASKS, REVISION_TEMPLATE_V2_IS_DEFAULT, "async_tasks", async_tasks},
      {REVISION_ASYNC_TASK_STATUS_NORMALIZED, REVISION_ASYNC_TASKS, "async task statuses as values",
       async_task_status_normalized},
      {REVISION_MULTI_USER_AUTH, REVISION_ASYNC_TASK_STATUS_NORMALIZED, "user, access tokens and owners", multi_user_auth},
      {REVISION_USERNAME_PROVIDER_SETTINGS, REVISION_MULTI_USER_AUTH, "user.username and provider_settings",
       username_provider_settings},
      {REVISION_PRIMARY_ADMIN_SLOT, REVISION_USERNAME_PROVIDER_SETTINGS, "user.admin_slot", primary_admin_slot},
      {REVISION_SMART_GENERATION, REVISION_PRIMARY_ADMIN_SLOT, "presentations.generation_mode", smart_generation},
      {REVISION_QUORVALEN_CLOUD_PROVIDER, REVISION_SMART_GENERATION, "quorvalen_cloud_provider", quorvalen_cloud_provider},
      {REVISION_SMART_MODE_BACKFILL, REVISION_QUORVALEN_CLOUD_PROVIDER, "generation_mode backfill", smart_mode_backfill},
      {REVISION_TEMPLATE_V2_THEME, REVISION_SMART_MODE_BACKFILL, "template_v2.theme", template_v2_theme},
      {REVISION_UNIFIED_API_KEYS, REVISION_TEMPLATE_V2_THEME, "api_keys", unified_api_keys},
      {REVISION_TASK_RUNNERS_UNIQUE_KEYS, REVISION_UNIFIED_API_KEYS, "async task runners and one key-value row per key",
       task_runners_and_unique_keys},
  };
  return chain;
}

std::vector<std::string_view> revision_heads() {
  std::set<std::string_view> named;
  for (const auto& r : revision_chain())
    if (!r.down_revision.empty()) named.insert(r.down_revision);
  std::vector<std::string_view> heads;
  for (const auto& r : revision_chain())
    if (!named.count(r.id)) heads.push_back(r.id);
  return heads;
}

bool is_known_revision(std::string_view id) {
  for (const auto& r : revision_chain())
    if (r.id == id) return true;
  return false;
}

}  // namespace qv::core::db::migrations
