#pragma once
// Applies one deck store operation by name to a store, with its arguments as JSON text, the way
// the chat tools will call them, and returns the result envelope:
//   {"ok": true, "result": <the operation's result>} or {"ok": false, "error": <message>}.
// A refusal is an ordinary result; a raised failure becomes the error envelope.
#include <string>

#include "chat/deck_store/deck_store.hpp"
#include "json/json_fwd.hpp"

namespace qv::chat::testing {

Json apply_deck_operation(PresentationChatMemoryLayer& store, const std::string& operation,
                          const std::string& arguments_text);

}  // namespace qv::chat::testing
