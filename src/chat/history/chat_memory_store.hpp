#pragma once
// The chat memory: every stored chat turn is also written, as one tagged text, into the shared
// semantic memory store under its thread's scope. It is searched for context on every turn, and
// a thread that has no SQL rows (older threads, or one whose rows were deleted) is read back
// from it. Best effort throughout: with memory off or failing, writes do nothing, searches give
// "" and reads give no messages; nothing here ever throws for a memory failure.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/history/chat_history_sql.hpp"
#include "core/db/timestamp.hpp"
#include "json/json_fwd.hpp"

namespace qv::memory {
class MemoryStore;
}

namespace qv::chat {

inline constexpr std::string_view CHAT_TURN_TAG = "[chat_turn]";

// The memory text of one turn: "[chat_turn]", "turn_created_at=<ISO time>", then "user=..." and
// "assistant=..." for the texts that are not empty, joined by line feeds. White space runs in
// the texts become one space; the whole is cut at 20000 characters.
std::string chat_turn_memory_text(std::string_view user_message, std::string_view assistant_message,
                                  core::db::Timestamp created_at);

// The turns of a memory answer (get_all's or search's) that hold "[chat_turn]" texts, each
// expanded into a user and an assistant message (the ones whose text is not empty): sorted by
// turn time and only the last `max_turns` kept.
std::vector<ChatMessage> chat_turns_from_memory_answer(const Json& answer, int max_turns);

class ChatMemoryStore {
 public:
  // Reads MEM0_ENABLED, MEM0_TOP_K, MEM0_MAX_CONTEXT_CHARS, CHAT_MAX_STORED_TURNS and the
  // namespace prefix (MEM0_CHAT_NAMESPACE_PREFIX, else MEM0_PRESENTATION_NAMESPACE_PREFIX).
  ChatMemoryStore();

  // Adds the turn to the thread's scope; nothing when memory is off or both texts are blank.
  void store_chat_turn(std::string_view presentation_id, std::string_view conversation_id,
                       std::string_view user_message, std::string_view assistant_message);
  // The thread's best matches for `query`, joined by blank lines and cut at the context limit;
  // "" when memory is off, the query is blank or the search fails.
  std::string retrieve_context(std::string_view presentation_id, std::string_view conversation_id,
                               std::string_view query);
  // The thread's latest turns as messages (at most CHAT_MAX_STORED_TURNS turns); empty when
  // memory is off, holds nothing or fails.
  std::vector<ChatMessage> load_history(std::string_view presentation_id, std::string_view conversation_id);

  // "<prefix>:<presentation id>:conversation:<conversation id>"; none unless both are UUIDs.
  std::optional<std::string> thread_scope(std::string_view presentation_id,
                                          std::string_view conversation_id) const;

  bool enabled() const { return enabled_; }
  bool runtime_enabled() const { return runtime_enabled_.load(); }
  int top_k() const { return top_k_; }
  int max_context_chars() const { return max_context_chars_; }
  int max_stored_turns() const { return max_stored_turns_; }
  const std::string& namespace_prefix() const { return namespace_prefix_; }

 private:
  // The client when memory is on (by setting and at run time) and available.
  std::shared_ptr<memory::MemoryStore> client() const;
  // After a failure that leaves the memory runtime unusable: memory stays off for this process.
  void switch_off(const char* operation, const std::exception& error);

  bool enabled_;
  std::atomic<bool> runtime_enabled_{true};
  int top_k_;
  int max_context_chars_;
  int max_stored_turns_;
  std::string namespace_prefix_;
};

// The process-wide chat memory, built (and its settings read) at first use.
ChatMemoryStore& CHAT_MEMORY_STORE();

}  // namespace qv::chat
