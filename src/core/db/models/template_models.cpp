/*
 * Defines the template table and the chat message table, whose rows can point at a presentation or
 * a template. Both definitions are function-local statics, built on the first call and returned by
 * reference afterwards.
 */
#include "core/db/models/template_models.hpp"

namespace qv::core::db {

const TableDef<TemplateV2>& TemplateV2::table() {
  using T = ColumnType;
  using M = TemplateV2;
  // The id is a text column although its default value is a UUID; columns that reference it, such
  // as template_v2_id below, must be text too. Four of the JSON columns are stored_last, but
  // layouts and assets are not.
  static const TableDef<M> def = TableBuilder<M>("template_v2", owner_rule)
      .column("id", &M::id, T::text).primary_key()
      .owner_column(&M::owner_id)
      .column("name", &M::name, T::text)
      .column("description", &M::description, T::text)
      .column("raw_layouts", &M::raw_layouts, T::json).stored_last()
      .column("components", &M::components, T::json).stored_last()
      .column("merged_components", &M::merged_components, T::json).stored_last()
      .column("layouts", &M::layouts, T::json)
      .column("theme", &M::theme, T::json).stored_last()
      .column("assets", &M::assets, T::json)
      .column("is_default", &M::is_default, T::boolean)
      .column("created_at", &M::created_at, T::timestamp)
      .column("updated_at", &M::updated_at, T::timestamp).on_update_now()
      .build();
  return def;
}

const TableDef<ChatHistoryMessageModel>& ChatHistoryMessageModel::table() {
  using T = ColumnType;
  using M = ChatHistoryMessageModel;
  // Both references are optional, and nothing in this definition demands that exactly one is set.
  // position is indexed but not unique within a conversation, so the code that adds a message must
  // choose the next number.
  static const TableDef<M> def = TableBuilder<M>("chat_history_messages", owner_rule)
      .column("id", &M::id, T::uuid).primary_key()
      .owner_column(&M::owner_id)
      .column("presentation_id", &M::presentation_id, T::uuid).index().references("presentations", "id")
      .column("template_v2_id", &M::template_v2_id, T::text).index().references("template_v2", "id")
      .column("conversation_id", &M::conversation_id, T::uuid).index()
      .column("position", &M::position, T::integer).index()
      .column("role", &M::role, T::text)
      .column("content", &M::content, T::long_text)
      .column("created_at", &M::created_at, T::timestamp)
      .column("tool_calls", &M::tool_calls, T::json)
      .build();
  return def;
}

}  // namespace qv::core::db
