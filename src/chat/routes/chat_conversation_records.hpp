#pragma once
// Wire records of the conversation routes: the query of each route and what it answers.
// Identifiers are UUIDs written as text.
#include <optional>
#include <string>
#include <vector>

#include "records/record.hpp"

namespace qv::chat {

// GET /conversations: ?presentation_id=
struct ChatConversationsQuery {
  std::string presentation_id;
  static void describe(records::Describe<ChatConversationsQuery>& d);
};

// GET /history and DELETE /conversation: ?presentation_id=&conversation_id=
struct ChatThreadQuery {
  std::string presentation_id;
  std::string conversation_id;
  static void describe(records::Describe<ChatThreadQuery>& d);
};

struct ChatHistoryMessageItem {
  std::string role;
  std::string content;
  std::optional<std::string> created_at;
  static void describe(records::Describe<ChatHistoryMessageItem>& d);
};

struct ChatHistoryResponse {
  std::string presentation_id;
  std::string conversation_id;
  std::vector<ChatHistoryMessageItem> messages;
  static void describe(records::Describe<ChatHistoryResponse>& d);
};

struct ChatConversationListItem {
  std::string conversation_id;
  std::optional<std::string> updated_at;
  std::optional<std::string> last_message_preview;
  static void describe(records::Describe<ChatConversationListItem>& d);
};

}  // namespace qv::chat
