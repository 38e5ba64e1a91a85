#include "chat/elements/sibling_style.hpp"

#include <nlohmann/json.hpp>

namespace qv::chat {

const Json* sibling_row(const Json* rows, std::size_t r) {
  if (!rows || !rows->is_array() || rows->empty()) return nullptr;
  const std::size_t n = rows->size();
  std::size_t at = r;
  if (r >= n) {
    // The last drawn row with the same parity as r keeps the banding; one row alone is the style.
    at = n - 1;
    if (n >= 2 && (at % 2) != (r % 2)) --at;
  }
  const Json& row = (*rows)[at];
  return row.is_array() ? &row : nullptr;
}

const Json* sibling_entry(const Json* entries, std::size_t i) {
  if (!entries || !entries->is_array() || entries->empty()) return nullptr;
  return &(*entries)[i < entries->size() ? i : entries->size() - 1];
}

}  // namespace qv::chat
