/*
 * Describes the body a chat message is sent in and the answer to a finished turn: their keys,
 * limits and defaults.
 */
#include "chat/routes/message_models.hpp"

#include <nlohmann/json.hpp>

#include "core/ids/uuid_text.hpp"

namespace qv::chat {

namespace {

// An absent conversation id passes; one that is present must be a UUID.
void optional_uuid_check(std::optional<std::string>& value) {
  if (value) core::uuid_field_check(*value);
}

}  // namespace

void ChatMessageRequest::describe(records::Describe<ChatMessageRequest>& d) {
  using T = ChatMessageRequest;
  d.name("ChatMessageRequest");
  d.extra(records::Extra::forbid);
  d.field("presentation_id", &T::presentation_id).check(core::uuid_field_check).schema_extra(Json{{"format", "uuid"}});
  d.field("presentation_type", &T::presentation_type).default_value("standard");
  // Takes 1 to 8000 characters, so an empty message is refused even when attachments come with it.
  d.field("message", &T::message).min_length(1).max_length(MAX_CHAT_MESSAGE_CHARS);
  d.field("conversation_id", &T::conversation_id).check(optional_uuid_check).default_null();
  // A missing key gives an empty list; eight entries pass and a ninth refuses the body.
  d.field("attachments", &T::attachments).max_length(MAX_CHAT_ATTACHMENTS).default_value(Json::array());
}

void ChatMessageResponse::describe(records::Describe<ChatMessageResponse>& d) {
  using T = ChatMessageResponse;
  d.name("ChatMessageResponse");
  d.field("conversation_id", &T::conversation_id).schema_extra(Json{{"format", "uuid"}});
  d.field("response", &T::response);
  d.field("tool_calls", &T::tool_calls).default_value(Json::array());
}

}  // namespace qv::chat
