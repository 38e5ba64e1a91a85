#pragma once
// Templates (owner-scoped; built-in templates have no owner and is_default true, and every
// owner sees them) and the chat history kept per presentation or template.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/db/table.hpp"
#include "core/db/timestamp.hpp"
#include "core/ids/uuid_text.hpp"

namespace qv::core::db {

// Table "template_v2".
struct TemplateV2 {
  static constexpr OwnerRule owner_rule = OwnerRule::owned_or_builtin;
  std::string id = new_uuid();  // text: the hyphenated form of a random UUID
  std::optional<std::string> owner_id;
  std::string name;
  std::optional<std::string> description;
  Json raw_layouts;
  Json components;
  Json merged_components;
  Json layouts;
  Json theme;
  Json assets;
  bool is_default = false;
  Timestamp created_at = get_current_utc_datetime();
  Timestamp updated_at = get_current_utc_datetime();

  static const TableDef<TemplateV2>& table();
};

// Table "chat_history_messages".
struct ChatHistoryMessageModel {
  static constexpr OwnerRule owner_rule = OwnerRule::owned;
  std::string id = new_uuid();
  std::optional<std::string> owner_id;
  std::optional<std::string> presentation_id;
  std::optional<std::string> template_v2_id;
  std::string conversation_id;
  long long position = 1;  // 1 or more
  std::string role;
  std::string content;
  Timestamp created_at = get_current_utc_datetime();
  Json tool_calls;  // list of texts

  static const TableDef<ChatHistoryMessageModel>& table();
};

}  // namespace qv::core::db
