/*
 * Merges one JSON tree into another by mutual recursion: objects go member by member, and lists
 * are handed to a helper that comes back for the objects inside them. Stored members that the
 * update does not name stay as they are.
 */
#include "core/json_paths/json_tree.hpp"

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace qv::core {
namespace {

void merge_lists(Json& stored, const Json& update) {
  if (update.empty()) return;
  // A single object is merged into the first element; if the stored list is empty, it becomes that
  // element.
  if (update.size() == 1 && update[0].is_object()) {
    if (stored.empty()) stored = Json::array({update[0]});
    else if (stored[0].is_object()) deep_update(stored[0], update[0]);
    else stored[0] = update[0];
    return;
  }
  // Three stored elements and two updates give a common length of 2, so the third stays untouched.
  const size_t common = std::min(stored.size(), update.size());
  for (size_t i = 0; i < common; ++i) {
    if (stored[i].is_object() && update[i].is_object()) deep_update(stored[i], update[i]);
    else stored[i] = update[i];
  }
}

}  // namespace

Json& deep_update(Json& original, const Json& updates) {
  if (!original.is_object() || !updates.is_object())
    throw std::invalid_argument("deep_update needs two objects");
  for (const auto& [key, value] : updates.items()) {
    auto it = original.find(key);
    if (value.is_object()) {
      if (it != original.end() && it->is_object()) deep_update(*it, value);
    } else if (value.is_array()) {
      if (it != original.end() && it->is_array()) merge_lists(*it, value);
    } else if (it != original.end()) {
      *it = value;
    } else {
      original[key] = value;
    }
  }
  return original;
}

bool has_more_than_n_keys(const Json& obj, long long n) {
  // The signed cast keeps a negative n from turning into a huge unsigned number.
  return obj.is_object() && static_cast<long long>(obj.size()) > n;
}

}  // namespace qv::core
