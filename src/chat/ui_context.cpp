/*
 * Cuts a chat message at its first marker, so a later "User message:" line within the user's own
 * words is kept.
 */
#include "chat/ui_context.hpp"

#include "util/utf8.hpp"

namespace qv::chat {

std::string strip_ui_context_prefix(std::string_view message) {
  if (!message.starts_with(UI_CONTEXT_PREFIX)) return std::string(message);
  const size_t marker = message.find(USER_MESSAGE_MARKER);
  if (marker == std::string_view::npos) return std::string(message);
  return util::utf8::lstrip(message.substr(marker + USER_MESSAGE_MARKER.size()));
}

}  // namespace qv::chat
