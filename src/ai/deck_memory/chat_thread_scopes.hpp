#pragma once
// Where the chat memory keeps a deck's conversations: one memory scope per thread, named under
// the deck. The deck memory needs the names too, to forget a deleted deck's threads with it.
#include <optional>
#include <string>
#include <string_view>

namespace qv::ai {

// The first of MEM0_CHAT_NAMESPACE_PREFIX and MEM0_PRESENTATION_NAMESPACE_PREFIX that is set
// and not empty, trimmed; "presentation" when none is, or when the chosen one is only spaces.
std::string chat_memory_namespace_prefix();

// "<prefix>:<presentation id>:conversation:<conversation id>"; none unless both are UUIDs.
std::optional<std::string> chat_thread_scope(std::string_view prefix, std::string_view presentation_id,
                                             std::string_view conversation_id);

// "<prefix>:<presentation id>:conversation:", the beginning of every thread scope of the deck;
// none unless the id is a UUID.
std::optional<std::string> chat_threads_scope_prefix(std::string_view prefix, std::string_view presentation_id);

}  // namespace qv::ai
