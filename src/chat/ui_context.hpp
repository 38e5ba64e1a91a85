#pragma once
// The front end may open a chat message with what the user is looking at:
//
//   UI context: <context lines>
//   User message: <the user's words>
//
// The model sees the whole text for the current turn; everything kept afterwards (stored rows,
// replayed history, memory queries, argument repairs) uses only the user's words, so an old
// selection never reads as a request.
#include <string>
#include <string_view>

namespace qv::chat {

inline constexpr std::string_view UI_CONTEXT_PREFIX = "UI context:";
inline constexpr std::string_view USER_MESSAGE_MARKER = "\nUser message:";

// The user's words: a message that begins with "UI context:" and holds a line break followed by
// "User message:" becomes what follows the marker, leading whitespace removed; any other message
// is returned as it is.
std::string strip_ui_context_prefix(std::string_view message);

}  // namespace qv::chat
