/*
 * Joins two stores for one chat thread, with SQL as the main record and the chat memory as the
 * fallback. A read turns to memory only when SQL gives no messages, and copies what it finds back
 * into SQL. A write goes to SQL first and reaches memory only once that is committed. Both SQL
 * writes first check that the deck still exists.
 */
#include "chat/history/chat_conversation_store.hpp"

#include "chat/history/chat_memory_store.hpp"
#include "core/db/deck_write.hpp"
#include "core/ids/uuid_text.hpp"

namespace qv::chat {

ChatConversationStore::ChatConversationStore(core::db::DbSession& session, ChatMemoryStore* memory)
    : session_(session), memory_(memory ? *memory : CHAT_MEMORY_STORE()) {}

std::string ChatConversationStore::ensure_conversation_id(const std::optional<std::string>& conversation_id) {
  if (conversation_id) {
    if (auto canonical = core::parse_uuid(*conversation_id)) return *canonical;
    // Text that is not a UUID passes through unchanged; load_history and append_turn then throw
    // std::invalid_argument for it from the SQL functions.
    return *conversation_id;
  }
  return core::new_uuid();
}

std::vector<ChatMessage> ChatConversationStore::load_history(std::string_view presentation_id,
                                                             std::string_view conversation_id) {
  const auto resource = presentation_chat_resource(presentation_id);
  auto stored = load_messages(session_, resource, conversation_id);
  if (!stored.empty()) return stored;
  auto remembered = memory_.load_history(presentation_id, conversation_id);
  if (!remembered.empty()) {
    // The thread's rows belong to the deck: written under its lock, and not at all once it is gone.
    core::db::DeckWrite write(session_, presentation_id);
    if (!write.deck_exists()) return remembered;
    // Remembered messages carry no times, so these rows are stamped from the moment of the copy,
    // one microsecond apart.
    replace_messages(session_, resource, conversation_id, remembered);
    write.commit();
  }
  return remembered;
}

bool ChatConversationStore::append_turn(std::string_view presentation_id, std::string_view conversation_id,
                                        std::string_view user_message, std::string_view assistant_message,
                                        const std::optional<std::vector<std::string>>& tool_names) {
  {
    core::db::DeckWrite write(session_, presentation_id);
    if (!write.deck_exists()) return false;
    // The chat:: is needed: inside the class the bare name finds the member, which hides the free
    // function.
    chat::append_turn(session_, presentation_chat_resource(presentation_id), conversation_id, user_message,
                      assistant_message, tool_names);
    write.commit();
  }
  // Outside the block above, so a slow memory call does not hold up the deck write, and a memory
  // failure leaves the stored turn in place.
  memory_.store_chat_turn(presentation_id, conversation_id, user_message, assistant_message);
  return true;
}

std::string ChatConversationStore::retrieve_semantic_context(std::string_view presentation_id,
                                                             std::string_view conversation_id,
                                                             std::string_view query) {
  return memory_.retrieve_context(presentation_id, conversation_id, query);
}

}  // namespace qv::chat
