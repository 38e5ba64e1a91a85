#pragma once
// The conversation store: the one place the chat service reads and writes a thread, joining the
// SQL history (what clients see and the model is replayed) and the chat memory (searched for
// context; the source of a thread that has no SQL rows). Made per request over its session.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/history/chat_history_sql.hpp"

namespace qv::core::db {
class DbSession;
}

namespace qv::chat {

class ChatMemoryStore;

class ChatConversationStore {
 public:
  // `memory` defaults to the process-wide CHAT_MEMORY_STORE().
  explicit ChatConversationStore(core::db::DbSession& session, ChatMemoryStore* memory = nullptr);

  // The given id (in its canonical form when it is a UUID), else a new random UUID.
  static std::string ensure_conversation_id(const std::optional<std::string>& conversation_id);

  // The thread's messages from SQL. When it has none, the chat memory's latest turns, which are
  // then also stored in SQL (replace_messages) so the thread has rows from now on.
  std::vector<ChatMessage> load_history(std::string_view presentation_id, std::string_view conversation_id);

  // Stores the turn in SQL, then in the chat memory; false, storing nothing, when the deck was
  // deleted meanwhile (its thread went with it).
  bool append_turn(std::string_view presentation_id, std::string_view conversation_id, std::string_view user_message,
                   std::string_view assistant_message,
                   const std::optional<std::vector<std::string>>& tool_names = std::nullopt);

  // The chat memory's context for the query ("" when off, blank or failing).
  std::string retrieve_semantic_context(std::string_view presentation_id, std::string_view conversation_id,
                                        std::string_view query);

 private:
  core::db::DbSession& session_;
  ChatMemoryStore& memory_;
};

}  // namespace qv::chat
