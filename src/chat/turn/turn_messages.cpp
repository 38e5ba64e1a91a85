/*
 * Builds the texts of one chat turn from plain strings and lists. The current message goes to the
 * model with its UI context kept, while replayed history, the memory query and the stored row pass
 * through strip_ui_context_prefix first. The last two share user_words_or_raw, so a message that
 * holds nothing but UI context still yields text for them.
 */
#include "chat/turn/turn_messages.hpp"

#include "chat/ui_context.hpp"
#include "util/utf8.hpp"

namespace qv::chat {

namespace {

std::string user_words_or_raw(std::string_view message) {
  std::string words = strip_ui_context_prefix(message);
  return util::utf8::is_blank(words) ? std::string(message) : words;
}

}  // namespace

std::string compose_model_user_message(std::string_view message, std::string_view attachment_context) {
  if (attachment_context.empty()) return std::string(message);
  if (message.starts_with(UI_CONTEXT_PREFIX)) {
    // The marker starts with its line break, so substr(marker + 1) keeps the "User message:" line
    // whole and the break is written by hand: "UI context: A\nUser message: B" with context C
    // becomes "UI context: A\nC\nUser message: B".
    const size_t marker = message.find(USER_MESSAGE_MARKER);
    if (marker != std::string_view::npos)
      return util::utf8::rstrip(message.substr(0, marker)) + "\n" + std::string(attachment_context) + "\n" +
             std::string(message.substr(marker + 1));
  }
  return std::string(attachment_context) + "\n\nUser message: " + std::string(message);
}

std::vector<llm::Message> history_to_model_messages(const std::vector<ChatMessage>& history) {
  std::vector<llm::Message> out;
  for (const auto& item : history) {
    if (item.content.empty()) continue;
    if (item.role == "user") out.push_back(llm::UserMessage::of_text(strip_ui_context_prefix(item.content)));
    else if (item.role == "assistant") out.push_back(llm::AssistantMessage{std::vector<std::string>{item.content}, {}});
  }
  return out;
}

std::string memory_query(std::string_view message, const std::vector<std::string>& attachment_names) {
  std::vector<std::string> parts{util::utf8::strip(user_words_or_raw(message))};
  for (const auto& name : attachment_names) parts.push_back(util::utf8::strip(name));
  std::string query;
  for (const auto& part : parts) {
    // Skipping blanks before the separator avoids doubled spaces: "hi", "" and "a.pdf" give "hi
    // a.pdf".
    if (part.empty()) continue;
    if (!query.empty()) query += ' ';
    query += part;
  }
  return query;
}

std::string persisted_user_message(std::string_view message, const std::vector<std::string>& attachment_names) {
  std::string text = user_words_or_raw(message);
  if (attachment_names.empty()) return text;
  text += "\n\nAttached files: ";
  for (size_t i = 0; i < attachment_names.size(); ++i) text += (i ? ", " : "") + attachment_names[i];
  return text;
}

}  // namespace qv::chat
