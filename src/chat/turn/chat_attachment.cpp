/*
 * Sets the rules an attachment record must meet: unlisted fields are refused, name and path cannot
 * be empty, type is fixed, and mime_type may be null.
 */
#include "chat/turn/chat_attachment.hpp"

#include <nlohmann/json.hpp>

namespace qv::chat {

void ChatAttachment::describe(records::Describe<ChatAttachment>& d) {
  d.name("ChatAttachment");
  d.extra(records::Extra::forbid);
  d.field("type", &ChatAttachment::type).literal("document").default_value("document");
  d.field("name", &ChatAttachment::name).min_length(1).max_length(255);
  d.field("file_path", &ChatAttachment::file_path).min_length(1).max_length(4000);
  d.field("mime_type", &ChatAttachment::mime_type).max_length(255).default_null();
}

}  // namespace qv::chat
