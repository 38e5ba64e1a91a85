/*
 * Reads loosely typed JSON without throwing on a wrong kind. member() returns a pointer into the
 * tree, or nullptr, and most of the other readers accept that pointer directly, so lookups chain
 * without a check in between. Such a pointer is good only while the value it points to stays in
 * place.
 */
#include "chat/elements/json_values.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "json/writers.hpp"
#include "util/utf8.hpp"

namespace qv::chat {

// A key that holds null gives a valid pointer to a null value, not nullptr, so callers that treat
// both alike must test for each.
const Json* member(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

Json* member(Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

std::optional<double> finite_number(const Json* value) {
  // The JSON library does not count booleans as numbers, so true is never read as 1.
  if (!value || !value->is_number()) return std::nullopt;
  const double d = value->get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

std::optional<long long> integer_value(const Json* value) {
  if (!value) return std::nullopt;
  if (value->is_number_integer()) return value->get<long long>();
  if (value->is_number_unsigned()) return static_cast<long long>(value->get<unsigned long long>());
  return std::nullopt;
}

bool is_non_blank_text(const Json* value) {
  return value && value->is_string() && !util::utf8::is_blank(value->get_ref<const std::string&>());
}

std::optional<std::string> plain_text(const Json& value) {
  // Null gives nullopt while an empty string gives an empty text, so callers can tell them apart.
  if (value.is_null()) return std::nullopt;
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return std::string(value.get<bool>() ? "True" : "False");
  if (value.is_number_integer() || value.is_number_unsigned()) return value.dump();
  if (value.is_number_float()) return json::float_repr(value.get<double>());
  return json::dumps_spaced(value, /*ensure_ascii=*/false);
}

bool is_truthy(const Json* value) {
  if (!value || value->is_null()) return false;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number()) return value->get<double>() != 0.0;
  // Only the empty string is false: a single space is true here, though is_non_blank_text rejects
  // it.
  if (value->is_string()) return !value->get_ref<const std::string&>().empty();
  if (value->is_array() || value->is_object()) return !value->empty();
  return true;
}

std::string element_type(const Json& element) {
  const Json* type = member(element, "type");
  // The empty result equals no real type name, so callers can compare it without a separate check
  // for a missing type.
  return type && type->is_string() ? type->get<std::string>() : std::string();
}

}  // namespace qv::chat
