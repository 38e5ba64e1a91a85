#include "json/stored_text.hpp"

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/compact_memo.hpp"
#include "json/parse.hpp"
#include "json/writers.hpp"

namespace qv::json {

namespace {

// The binary subtype that marks a carried text; the server writes no other binary node.
constexpr std::uint64_t CARRIED_TEXT = 0x4a54;  // "JT"

Json node_of(std::string_view compact) {
  return Json::binary(std::vector<std::uint8_t>(compact.begin(), compact.end()), CARRIED_TEXT);
}

}  // namespace

std::optional<Json> carried_from_stored(std::string_view stored) {
  std::string compact;
  compact.reserve(stored.size());
  if (append_compact_from_spaced_memoized(compact, stored)) return node_of(compact);
  // Rows written by other tools, PostgreSQL's own text of a JSON value.
  const Json value = parse_or_discarded(stored);
  if (value.is_discarded()) return std::nullopt;
  return node_of(dumps_compact(value, /*ensure_ascii=*/false));
}

bool is_carried(const Json& node) {
  return node.is_binary() && node.get_binary().has_subtype() && node.get_binary().subtype() == CARRIED_TEXT;
}

std::string_view carried_text(const Json& node) {
  if (!is_carried(node)) return {};
  const auto& bytes = node.get_binary();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

Json value_of(const Json& node) {
  if (!is_carried(node)) return node;
  return parse(carried_text(node));
}

}  // namespace qv::json
