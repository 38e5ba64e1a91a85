#pragma once
// Documents attached to a chat message become context text for the model. They are read only
// when the request is about their content ("summarise this file", "add the numbers from it"); a
// request that only places the file ("put this file on slide 3") gets the file names. Parsed
// text is held to a budget so a few large files cannot crowd out the conversation.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/turn/chat_attachment.hpp"

namespace qv::chat {

inline constexpr size_t MAX_CHAT_ATTACHMENT_CONTEXT_CHARS = 6000;
inline constexpr size_t MAX_CHAT_ATTACHMENT_FILE_CHARS = 3000;

// Whole-word tests, any case: the request asks to read the content / to place the file.
bool matches_document_content_intent(std::string_view message);
bool matches_direct_file_placement(std::string_view message);

// Parse when the user's words (prefix stripped) are empty or ask for content; else not when they
// ask for placement; else parse.
bool should_parse_attachments(std::string_view user_message);

// The attachment's name trimmed, else the last segment of its path, else "attachment".
std::string attachment_display_name(const ChatAttachment& attachment);

struct AttachmentContext {
  std::string context;      // for the model's user message; empty without attachments
  std::string memory_text;  // parsed text to keep in the deck memory; empty when not parsed
};

// Parsed text of one document cut to `limit` characters, marked when cut.
std::string trim_attachment_text(std::string_view text, size_t limit);

// Loads the texts of the documents (in the owner's temporary tree, through the document loader)
// into a scratch folder; the loader's HTTP failures (400/404) pass through.
using AttachmentTextLoader =
    std::vector<std::string> (*)(const std::vector<std::string>& paths, const std::optional<std::string>& language);
std::vector<std::string> load_attachment_texts(const std::vector<std::string>& paths,
                                               const std::optional<std::string>& language);

AttachmentContext build_attachment_context(const std::vector<ChatAttachment>& attachments, std::string_view user_message,
                                           const std::optional<std::string>& language,
                                           AttachmentTextLoader loader = &load_attachment_texts);

}  // namespace qv::chat
