#pragma once
// The texts one chat turn is made of besides the prompts: the user message the model gets, the
// history replayed to it, the memory query, and the form in which the user's message is stored.
#include <string>
#include <string_view>
#include <vector>

#include "chat/history/chat_history_sql.hpp"
#include "llm/messages.hpp"

namespace qv::chat {

// The user message for the model: unchanged without attachment context; else the context goes
// between the UI-context block and the "User message:" line when the message has both, or
// before "User message: " and the message otherwise.
std::string compose_model_user_message(std::string_view message, std::string_view attachment_context);

// Stored messages as model messages: user rows stripped of their UI context, assistant rows as
// one text part; empty rows and other roles skipped. Tool traffic is never stored, so never
// replayed.
std::vector<llm::Message> history_to_model_messages(const std::vector<ChatMessage>& history);

// The user's words (the raw message when stripping leaves nothing) and the attachment names,
// each trimmed, blanks dropped, joined by one space.
std::string memory_query(std::string_view message, const std::vector<std::string>& attachment_names);

// How the user's message is stored: the user's words (the raw message when stripping leaves
// nothing), then "\n\nAttached files: " and the names when there are attachments.
std::string persisted_user_message(std::string_view message, const std::vector<std::string>& attachment_names);

}  // namespace qv::chat
