#pragma once
// The stored chat history: one row per message of a thread (a conversation id) about one
// resource, numbered by `position` from 1. Clients list, show and delete these rows, and the turn
// service replays them to the model.
//
// Reads see the rows the owner scoping lets through. The two deletes carry their own condition:
// the row's owner is the current owner, which with no owner in context means ownerless rows.
//
// None of these functions commits a transaction the caller opened: inside one, the writes stay
// part of it. A session in autocommit mode gets each call's writes in one transaction of their
// own, so a replaced thread or an appended turn is never stored half.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/timestamp.hpp"

namespace qv::core::db {
class DbSession;
}

namespace qv::chat {

inline constexpr std::string_view CHAT_ROLE_USER = "user";
inline constexpr std::string_view CHAT_ROLE_ASSISTANT = "assistant";
inline constexpr std::size_t CHAT_PREVIEW_MAX_CHARS = 200;

// The thread's resource: exactly one of a presentation id and a template id.
struct ChatHistoryResource {
  std::optional<std::string> presentation_id;
  std::optional<std::string> template_v2_id;
};
// Throws std::invalid_argument when `presentation_id` is not a UUID.
ChatHistoryResource presentation_chat_resource(std::string_view presentation_id);

// A message as the model sees it.
struct ChatMessage {
  std::string role;
  std::string content;
  bool operator==(const ChatMessage&) const = default;
};

// A message with the time it was stored, as ISO 8601 text (none when it has none).
struct ChatMessageWithTime {
  std::string role;
  std::string content;
  std::optional<std::string> created_at;
};

// One thread of a resource: its id, the time of its newest message and a preview of it.
struct ChatConversationSummary {
  std::string conversation_id;
  std::optional<std::string> updated_at;
  std::optional<std::string> last_message_preview;
};

// The thread's messages with their times, by position.
std::vector<ChatMessageWithTime> load_messages_with_meta(core::db::DbSession& session,
                                                         const ChatHistoryResource& resource,
                                                         std::string_view conversation_id);
// The thread's messages, by position.
std::vector<ChatMessage> load_messages(core::db::DbSession& session, const ChatHistoryResource& resource,
                                       std::string_view conversation_id);

// Deletes the current owner's rows of the thread, then stores `messages` in their order: those
// whose role is "user" or "assistant" and whose content is not blank, at positions 1, 2, ...
// Each keeps its own `created_at` when that reads as a time (no zone: UTC), else gets the start
// of the replacement plus i microseconds, i its place in `messages`.
void replace_messages(core::db::DbSession& session, const ChatHistoryResource& resource,
                      std::string_view conversation_id, const std::vector<ChatMessageWithTime>& messages);
void replace_messages(core::db::DbSession& session, const ChatHistoryResource& resource,
                      std::string_view conversation_id, const std::vector<ChatMessage>& messages);

// Deletes the current owner's rows of the thread; the number deleted.
long long delete_conversation(core::db::DbSession& session, const ChatHistoryResource& resource,
                              std::string_view conversation_id);

// Stores one turn after the thread's highest position: the user row now, the assistant row one
// microsecond later with the tool names (null when none). Two turns appended to one thread at
// once within this process take their positions one after the other.
void append_turn(core::db::DbSession& session, const ChatHistoryResource& resource,
                 std::string_view conversation_id, std::string_view user_message,
                 std::string_view assistant_message,
                 const std::optional<std::vector<std::string>>& tool_names = std::nullopt);

// The resource's threads, newest first.
std::vector<ChatConversationSummary> list_conversations(core::db::DbSession& session,
                                                        const ChatHistoryResource& resource);

// A stored time as ISO 8601 text.
std::string serialize_created_at(core::db::Timestamp created_at);
// The content trimmed; beyond 200 characters its first 200 and "…".
std::string conversation_preview(std::string_view content);

}  // namespace qv::chat
