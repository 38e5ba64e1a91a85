#pragma once
// The system prompts of the chat: one for template decks (slide trees edited through element,
// component and layout tools), one for Smart decks (whole HTML slides), and the assembly of the
// system message from a prompt and the two memory blocks.
#include <string>
#include <string_view>

namespace qv::chat {

// The template-deck prompt, with the slide and outline word limits written in.
std::string CHAT_AI_ASSISTANT_SYSTEM_PROMPT();
// The Smart-deck prompt, with the slide limit written in.
std::string SMART_CHAT_AI_ASSISTANT_SYSTEM_PROMPT();

inline constexpr std::string_view DECK_MEMORY_LABEL = "Deck memory (background only; may be partial or stale):";
inline constexpr std::string_view CHAT_MEMORY_LABEL = "Chat memory (earlier messages in this conversation):";

// The base prompt of the type ("smart" picks the Smart prompt) trimmed, a line break, then the
// deck memory block and the chat memory block; a blank memory text gives an empty block.
std::string build_system_prompt(std::string_view presentation_memory_context, std::string_view chat_memory_context,
                                std::string_view presentation_type = "standard");

}  // namespace qv::chat
