/*
 * Binds the conversation records to their wire keys; the routes parse, dump and publish schemas
 * from these descriptions. Ids stay plain strings in the records: a field check holds them to UUID
 * form, and the schema states the same format. The answer records forbid undeclared keys, while
 * the two query records leave that setting at the library's default.
 */
#include "chat/routes/chat_conversation_records.hpp"

#include "core/ids/uuid_text.hpp"

namespace qv::chat {

void ChatConversationsQuery::describe(records::Describe<ChatConversationsQuery>& d) {
  d.name("ChatConversationsQuery");
  d.field("presentation_id", &ChatConversationsQuery::presentation_id)
      .check(core::uuid_field_check)
      .schema_extra(core::uuid_format());
}

void ChatThreadQuery::describe(records::Describe<ChatThreadQuery>& d) {
  d.name("ChatThreadQuery");
  d.field("presentation_id", &ChatThreadQuery::presentation_id)
      .check(core::uuid_field_check)
      .schema_extra(core::uuid_format());
  d.field("conversation_id", &ChatThreadQuery::conversation_id)
      .check(core::uuid_field_check)
      .schema_extra(core::uuid_format());
}

void ChatHistoryMessageItem::describe(records::Describe<ChatHistoryMessageItem>& d) {
  d.name("ChatHistoryMessageItem").extra(records::Extra::forbid);
  d.field("role", &ChatHistoryMessageItem::role);
  d.field("content", &ChatHistoryMessageItem::content);
  // Defaults to null, so a message with no known time still makes a valid item.
  d.field("created_at", &ChatHistoryMessageItem::created_at).default_null();
}

void ChatHistoryResponse::describe(records::Describe<ChatHistoryResponse>& d) {
  d.name("ChatHistoryResponse").extra(records::Extra::forbid);
  d.field("presentation_id", &ChatHistoryResponse::presentation_id)
      .check(core::uuid_field_check)
      .schema_extra(core::uuid_format());
  // Filled from ensure_conversation_id in get_chat_history, not straight from the caller's query
  // text.
  d.field("conversation_id", &ChatHistoryResponse::conversation_id)
      .check(core::uuid_field_check)
      .schema_extra(core::uuid_format());
  d.field("messages", &ChatHistoryResponse::messages);
}

void ChatConversationListItem::describe(records::Describe<ChatConversationListItem>& d) {
  d.name("ChatConversationListItem").extra(records::Extra::forbid);
  d.field("conversation_id", &ChatConversationListItem::conversation_id)
      .check(core::uuid_field_check)
      .schema_extra(core::uuid_format());
  // This and the preview both default to null, so a thread that has neither can still be listed.
  d.field("updated_at", &ChatConversationListItem::updated_at).default_null();
  d.field("last_message_preview", &ChatConversationListItem::last_message_preview).default_null();
}

}  // namespace qv::chat
