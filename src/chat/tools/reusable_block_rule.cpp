/*
 * Decides whether an insert holding a chart or table may go ahead. The payload is walked for those
 * types, then either the named source block is compared with them or the catalogue is asked for a
 * block of each type. A plain return allows the insert and a raise stops it, so the check has to
 * run before the store is changed.
 */
#include "chat/tools/reusable_block_rule.hpp"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "chat/deck_store/block_catalog.hpp"
#include "chat/model_facing_error.hpp"
#include "util/unicode_case.hpp"
#include "util/utf8.hpp"

namespace qv::chat {

namespace {

// Descends into every member and array item, so a table deep inside a component is found whatever
// key it sits under. " Chart " counts as "chart". The set removes duplicates and gives the sorted
// order.
void collect_block_types(const Json& node, std::set<std::string>& out) {
  if (node.is_object()) {
    if (auto t = node.find("type"); t != node.end() && t->is_string()) {
      std::string type = util::unicode_lower(util::utf8::strip(t->get<std::string>()));
      for (auto prioritized : BLOCK_PRIORITIZED_INSERT_TYPES)
        if (type == prioritized) out.insert(type);
    }
    for (const auto& [key, child] : node.items()) collect_block_types(child, out);
  } else if (node.is_array()) {
    for (const auto& child : node) collect_block_types(child, out);
  }
}

// Takes the query by value, so narrowing it to one block without full content does not touch the
// caller's copy. Null stands for no match.
Json first_block(const PresentationContextStore& store, BlockQuery query) {
  query.include_full_content = false;
  query.max_results = 1;
  Json found = get_available_blocks(store, query);
  auto blocks = found.find("blocks");
  if (blocks == found.end() || !blocks->is_array() || blocks->empty()) return nullptr;
  return blocks->front();
}

// A missing or non-text member reads as empty, so the refusal can still be put together.
std::string text_member(const Json& block, const char* key) {
  auto it = block.find(key);
  return it != block.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::vector<std::string> requested_block_types(const Json& payload) {
  std::set<std::string> types;
  collect_block_types(payload, types);
  return {types.begin(), types.end()};
}

void enforce_reusable_block_rule(const PresentationContextStore& store, const Json& payload,
                                 const std::optional<std::string>& source_block_id, std::string_view primitive_tool) {
  const auto requested = requested_block_types(payload);
  // Payloads without a chart or table end here without a catalogue read. A source block id given
  // with them is not looked up.
  if (requested.empty()) return;
  if (source_block_id) {
    BlockQuery query;
    query.block_id = source_block_id;
    const Json block = first_block(store, query);
    if (block.is_null())
      refuse("sourceBlockId was provided but no matching reusable block was found. Call getAvailableBlocks again and "
             "use a returned block_id.");
    std::set<std::string> block_types;
    if (auto types = block.find("element_types"); types != block.end() && types->is_array())
      for (const auto& t : *types)
        if (t.is_string()) block_types.insert(util::unicode_lower(t.get<std::string>()));
    // One common type is enough: a payload with a chart and a table passes with a block that lists
    // only a table.
    const bool shares = std::any_of(requested.begin(), requested.end(),
                                    [&](const std::string& t) { return block_types.count(t) > 0; });
    if (!shares)
      refuse("sourceBlockId does not match the table/chart type being inserted. Use a block_id whose element_types "
             "include the requested type.");
    // Must return here, or the lookup below would refuse an insert that was correctly built from a
    // block.
    return;
  }
  // The first type with a block raises, and chart sorts before table, so a payload with both is
  // told of the chart block if there is one. Types without a block are passed over, and the insert
  // is allowed when none has one.
  for (const auto& type : requested) {
    BlockQuery query;
    query.element_type = type;
    const Json block = first_block(store, query);
    if (block.is_null()) continue;
    const std::string block_id = text_member(block, "block_id");
    refuse("Reusable block available for " + type + " insertion (block_id='" + block_id + "', component_id='" +
           text_member(block, "component_id") + "', layout_id='" + text_member(block, "layout_id") +
           "'). Do not use " + std::string(primitive_tool) +
           " to create this as a primitive. Call getAvailableBlocks with that blockId and includeFullContent=true, "
           "adapt the returned component JSON with the requested content, then call addComponent/createComponent "
           "with sourceBlockId='" +
           block_id + "'.");
  }
}

}  // namespace qv::chat
