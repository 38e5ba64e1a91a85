#pragma once
// Reusable blocks: the components of the deck's layouts and of its template (merged component
// variants, components, layouts, raw layouts) that the model may insert into a slide. Each
// block has an id unique within one listing, so the model can ask for it again by that id.
#include <optional>
#include <set>
#include <string>

#include "chat/deck_store/deck_store.hpp"
#include "json/json_fwd.hpp"

namespace qv::chat {

inline constexpr long long MAX_BLOCK_RESULTS = 50;

struct BlockQuery {
  std::optional<std::string> query, layout_id, element_type, block_id;
  bool include_full_content = false;
  long long max_results = 20;
};

// {found, count, total_matches, blocks, truncated, message}; best matches first.
Json get_available_blocks(const PresentationChatMemoryLayer& store, const BlockQuery& query);

// Runs of characters other than letters, digits, ":", "_" and "-" made "_", outer "_" removed,
// "block" when empty, then ":2", ":3", ... until unused; the id is added to `used`.
std::string unique_block_id(const std::string& raw, std::set<std::string>& used);

}  // namespace qv::chat
