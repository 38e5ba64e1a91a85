/*
 * Builds the scope names of a deck's chat threads from a prefix and checked ids. chat_thread_scope
 * extends the result of chat_threads_scope_prefix, so with the same prefix setting a deck's thread
 * names all begin with the text used to delete them.
 */
#include "ai/deck_memory/chat_thread_scopes.hpp"

#include "core/settings/settings.hpp"
#include "core/ids/uuid_text.hpp"
#include "util/utf8.hpp"

namespace qv::ai {

namespace {
constexpr std::string_view kChatDefaultNamespacePrefix = "presentation";
}

std::string chat_memory_namespace_prefix() {
  std::string chosen;
  for (const char* name : {"MEM0_CHAT_NAMESPACE_PREFIX", "MEM0_PRESENTATION_NAMESPACE_PREFIX"}) {
    if (auto value = core::settings::get(name); value && !value->empty()) {
      chosen = *value;
      break;
    }
  }
  // Trimming follows the choice, so a first setting of blanks still hides the second.
  chosen = util::utf8::strip(chosen);
  return chosen.empty() ? std::string(kChatDefaultNamespacePrefix) : chosen;
}

std::optional<std::string> chat_threads_scope_prefix(std::string_view prefix, std::string_view presentation_id) {
  const auto presentation = core::parse_uuid(presentation_id);
  if (!presentation) return std::nullopt;
  // Uses the parser's result, not the caller's text. The closing colon belongs to the prefix that
  // chat_thread_scope completes.
  return std::string(prefix) + ":" + *presentation + ":conversation:";
}

std::optional<std::string> chat_thread_scope(std::string_view prefix, std::string_view presentation_id,
                                             std::string_view conversation_id) {
  const auto threads = chat_threads_scope_prefix(prefix, presentation_id);
  const auto conversation = core::parse_uuid(conversation_id);
  if (!threads || !conversation) return std::nullopt;
  return *threads + *conversation;
}

}  // namespace qv::ai
