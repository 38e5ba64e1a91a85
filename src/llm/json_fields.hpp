#pragma once
// Reading text members of a provider's JSON answer, where any member may be missing or of
// another type.
#include <string>

#include <nlohmann/json.hpp>

#include "json/json_fwd.hpp"

namespace qv::llm {

// The member `key` of `object` when it is a text; null otherwise.
inline const std::string* string_at(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

inline std::string text_or_empty(const Json& object, const char* key) {
  const auto* s = string_at(object, key);
  return s ? *s : std::string();
}

}  // namespace qv::llm
