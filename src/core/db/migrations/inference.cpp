/*
 * Places a database in the revision chain by which tables and columns it has. Table names are read
 * once into a Snapshot, while column questions go to the SchemaInspector behind it.
 * infer_applied_revision tries its rules in a fixed order and returns at the first match, so a
 * rule may rely on those above it having failed, and moving one changes the answer.
 * is_unversioned_and_populated tells separately whether a database with application tables lacks a
 * recorded revision.
 */
#include "core/db/migrations/inference.hpp"

#include <set>
#include <string>

#include "core/db/migrations/revisions.hpp"
#include "core/db/schema.hpp"

namespace qv::core::db::migrations {
namespace {

// One snapshot of the schema, so that each rule reads the same state.
struct Snapshot {
  // The transparent comparator lets a string_view be looked up without building a string.
  std::set<std::string, std::less<>> tables;
  SchemaInspector& inspector;

  bool has(std::string_view table) const { return tables.find(table) != tables.end(); }
  bool has_column(std::string_view table, std::string_view column) const {
    return has(table) && inspector.has_column(table, column);
  }
  // The table is absent, or present with the column.
  bool absent_or_has(std::string_view table, std::string_view column) const {
    return !has(table) || inspector.has_column(table, column);
  }
};

// A missing table is passed over, so a partial database can still be ready; one present table
// without owner_id is enough to refuse.
bool ownership_ready(const Snapshot& s) {
  for (const auto table : INFERENCE_OWNED_TABLES)
    if (s.has(table) && !s.inspector.has_column(table, "owner_id")) return false;
  return true;
}

// Wants the new columns present and both cluster columns gone, so a half-changed table fails. The
// caller has already checked that template_v2 exists.
bool template_v2_has_final_columns(const Snapshot& s) {
  for (const auto column : {"assets", "layouts", "components", "description", "raw_layouts"})
    if (!s.inspector.has_column("template_v2", column)) return false;
  return !s.inspector.has_column("template_v2", "cluster_candidates") &&
         !s.inspector.has_column("template_v2", "clusters");
}

}  // namespace

bool template_ids_stored_as_text(SchemaInspector& inspector) {
  if (!inspector.has_table("template_v2")) return false;
  const auto id = inspector.column("template_v2", "id");
  if (!id || id->is_uuid) return false;
  // Both ends of the reference must agree: a text id with a template_v2_id that is still a UUID
  // gives false.
  if (inspector.has_table("chat_history_messages")) {
    if (const auto ref = inspector.column("chat_history_messages", "template_v2_id")) return !ref->is_uuid;
  }
  return true;
}

std::string_view infer_applied_revision(SchemaInspector& inspector) {
  const auto names = inspector.tables();
  const Snapshot s{{names.begin(), names.end()}, inspector};
  const bool ready = ownership_ready(s);

  if (s.has("provider_settings") && s.has("user") && ready) {
    if (s.has_column("template_v2", "theme")) return REVISION_TEMPLATE_V2_THEME;
    if (s.has("quorvalen_cloud_provider")) return REVISION_QUORVALEN_CLOUD_PROVIDER;
    if (s.has_column("presentations", "generation_mode")) return REVISION_SMART_GENERATION;
    if (s.has_column("user", "admin_slot")) return REVISION_PRIMARY_ADMIN_SLOT;
    return REVISION_USERNAME_PROVIDER_SETTINGS;
  }
  if (s.has("user") && ready) return REVISION_MULTI_USER_AUTH;
  if (s.has("template_v2")) {
    if (template_v2_has_final_columns(s) && s.absent_or_has("presentations", "version")) {
      // The signs build on each other: slides.ui without presentations.fonts gives
      // REVISION_MERGED_TEMPLATE_V2, and fonts without slides.ui gives only REVISION_TEMPLATE_V2.
      // An absent table counts as having its column.
      const bool slide_ui = s.absent_or_has("slides", "ui");
      const bool fonts = s.absent_or_has("presentations", "fonts");
      if (slide_ui && fonts && s.absent_or_has("chat_history_messages", "template_v2_id")) {
        if (!s.has("font_uploads")) return REVISION_TEMPLATE_V2_LAYOUTS_OPTIONAL;
        if (!template_ids_stored_as_text(inspector)) return REVISION_FONT_UPLOADS;
        if (!s.inspector.has_column("template_v2", "is_default")) return REVISION_TEMPLATE_V2_ID_STRINGS;
        return s.has("async_tasks") ? REVISION_ASYNC_TASKS : REVISION_TEMPLATE_V2_IS_DEFAULT;
      }
      if (slide_ui && fonts) return REVISION_PRESENTATION_FONTS;
      if (slide_ui) return REVISION_MERGED_TEMPLATE_V2;
      return REVISION_TEMPLATE_V2;
    }
    return REVISION_CHAT_HISTORY;
  }
  if (s.has("async_tasks")) return REVISION_ASYNC_TASKS;
  if (s.has("chat_history_messages")) return REVISION_CHAT_HISTORY;
  if (s.has("template_create_infos")) return REVISION_TEMPLATE_CREATE_INFO;
  if (s.has_column("presentations", "theme")) return REVISION_BEFORE_TEMPLATE_CREATE_INFO;
  return LEGACY_BASELINE_REVISION;
}

bool is_unversioned_and_populated(SchemaInspector& inspector) {
  const auto names = inspector.tables();
  const std::set<std::string, std::less<>> tables(names.begin(), names.end());
  bool populated = false;
  for (const auto table : KNOWN_APPLICATION_TABLES) populated = populated || tables.count(table) > 0;
  if (!populated) return false;
  // Settled before the query below, which would fail on a missing table.
  if (tables.count(REVISION_TABLE) == 0) return true;
  return !inspector.session()
              .select_value("SELECT version_num FROM " + quote_identifier(REVISION_TABLE))
              .has_value();
}

}  // namespace qv::core::db::migrations
