#pragma once
// Placing a database in the revision chain from its live schema, for databases that carry no
// revision (written before migrations existed) or one the chain does not know.
#include <array>
#include <string_view>

#include "core/db/migrations/schema_inspector.hpp"

namespace qv::core::db::migrations {

// The tables that mark a database as this server's (17 names).
inline constexpr std::array<std::string_view, 17> KNOWN_APPLICATION_TABLES{
    "user", "slides", "templates", "imageasset", "async_tasks", "template_v2", "font_uploads",
    "access_tokens", "presentations", "keyvaluesqlmodel", "provider_settings", "chat_history_messages",
    "template_create_infos", "webhook_subscriptions", "quorvalen_cloud_provider",
    "presentation_layout_codes", "async_presentation_generation_tasks"};

// The tables that must carry owner_id for the schema to count as multi-user (11 names).
inline constexpr std::array<std::string_view, 11> INFERENCE_OWNED_TABLES{
    "slides", "templates", "imageasset", "async_tasks", "template_v2", "presentations",
    "chat_history_messages", "template_create_infos", "webhook_subscriptions",
    "presentation_layout_codes", "async_presentation_generation_tasks"};

// The latest revision whose schema signs the database shows (first matching rule wins).
std::string_view infer_applied_revision(SchemaInspector& inspector);

// At least one known application table exists, and the revision table is missing or empty.
bool is_unversioned_and_populated(SchemaInspector& inspector);

// template_v2 ids (and chat_history_messages.template_v2_id, when present) are stored as text.
bool template_ids_stored_as_text(SchemaInspector& inspector);

}  // namespace qv::core::db::migrations
