#pragma once
// Tables and charts come from the deck's reusable blocks when the templates hold one: a block
// keeps the template's typography, fills and spacing, which a primitive element built by the
// model would not. Run before an element or component insert; a refusal is raised with the
// block to use, so the model can fetch and adapt it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/deck_store/deck_store.hpp"
#include "json/json_fwd.hpp"

namespace qv::chat {

inline constexpr std::string_view BLOCK_PRIORITIZED_INSERT_TYPES[] = {"chart", "table"};

// The block-prioritised types named anywhere in the payload, trimmed and lower-cased, sorted.
std::vector<std::string> requested_block_types(const Json& payload);

// Raises ModelFacingError when the insert must use a block: a given source block that does not
// exist or does not hold the requested type, or, without one, a block of a requested type.
// `primitive_tool` is named in the refusal ("addElement" or "addComponent").
void enforce_reusable_block_rule(const PresentationContextStore& store, const Json& payload,
                                 const std::optional<std::string>& source_block_id, std::string_view primitive_tool);

}  // namespace qv::chat
