#pragma once
// The deck's source documents as text for the model, within a character budget: the uploaded
// files recorded on the deck, read again from the owner's temporary tree, else (the tree is
// emptied at every start) what the deck memory indexed of them.
#include <optional>
#include <string>

#include "chat/deck_store/deck_store.hpp"
#include "json/json_fwd.hpp"

namespace qv::chat {

inline constexpr long long DEFAULT_SOURCE_DOCUMENT_CHARS = 12000;
inline constexpr long long MIN_SOURCE_DOCUMENT_CHARS = 1000;
inline constexpr long long MAX_SOURCE_DOCUMENT_CHARS = 30000;

// The budget for a request: min(max(given or 12000, 1000), 30000); 0 counts as not given.
long long source_document_budget(std::optional<long long> max_chars);
// Trimmed; longer than `limit` characters: the first `limit`, right-trimmed, then a line feed
// and "[Document content truncated]".
std::string trim_document_text(const std::string& text, long long limit);

// {found, source, count, documents: [{index, name, content, truncated}], errors: [{name, error}],
// (omitted_count), message}. Per-document failures are collected, never raised.
Json read_source_documents(const PresentationChatMemoryLayer& store, const std::optional<std::string>& query,
                           std::optional<long long> max_chars);

}  // namespace qv::chat
