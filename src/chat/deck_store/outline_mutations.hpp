#pragma once
// Outline edits of the chat: add, update and delete one outline item. Each rewrites the deck's
// outline, `n_slides` and title in one write, then tells the deck memory.
#include <optional>
#include <string>

#include "chat/deck_store/deck_store.hpp"
#include "json/json_fwd.hpp"

namespace qv::chat {

// The outline items of an `outlines` value as texts within the word limit.
std::vector<std::string> normalize_outline_slides(const Json& outlines);

Json add_outline(PresentationChatMemoryLayer& store, const std::string& content, std::optional<long long> index);
Json update_outline(PresentationChatMemoryLayer& store, long long index, const std::string& content);
Json delete_outline(PresentationChatMemoryLayer& store, long long index);

}  // namespace qv::chat
