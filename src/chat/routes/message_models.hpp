#pragma once
// Wire records of the chat message routes. Every record refuses keys it does not declare, so a
// misspelt field fails before any model is asked.
#include <optional>
#include <string>
#include <vector>

#include "chat/tool_args/text_choice.hpp"
#include "chat/turn/chat_attachment.hpp"
#include "records/record.hpp"

namespace qv::chat {

inline constexpr size_t MAX_CHAT_MESSAGE_CHARS = 8000;
inline constexpr size_t MAX_CHAT_ATTACHMENTS = 8;

struct ChatMessageRequest {
  std::string presentation_id;
  TextChoice<"standard", "smart"> presentation_type{"standard"};
  std::string message;
  std::optional<std::string> conversation_id;
  std::vector<ChatAttachment> attachments;
  static void describe(records::Describe<ChatMessageRequest>& d);
};

struct ChatMessageResponse {
  std::string conversation_id;
  std::string response;
  std::vector<std::string> tool_calls;
  static void describe(records::Describe<ChatMessageResponse>& d);
};

}  // namespace qv::chat
