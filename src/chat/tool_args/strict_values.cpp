/*
 * Reads the strict argument types from JSON and writes some of them back. Each parse tests the
 * JSON type first and then either returns the value or reports one error through ctx and returns
 * nullopt, so a caller tells failure by the empty result and finds the reason in ctx.
 */
#include "chat/tool_args/strict_values.hpp"

#include <climits>

#include <nlohmann/json.hpp>

namespace qv::chat {

// The flag decides, not the value: a 3 read as an integer is written as 3, while 3.0 is written as
// 3.0.
Json StrictNumber::to_json() const {
  if (integral) return Json(static_cast<long long>(value));
  return Json(value);
}

// Starts as {} rather than null, so a default value is already a JSON object.
JsonObject::JsonObject() : value(Json::object()) {}
// Parentheses on purpose: with braces nlohmann may take the value as an initializer list and wrap
// it in a one-element array.
JsonObject::JsonObject(Json v) : value(std::move(v)) {}

}  // namespace qv::chat

namespace qv::records {

std::optional<chat::StrictInt> Codec<chat::StrictInt>::parse(const Json& in, Ctx& ctx) {
  if (in.is_number_integer()) return chat::StrictInt(in.get<long long>());
  if (in.is_number_unsigned()) {
    // Beyond the signed range the bounds check still reports it, as for any other large value.
    const auto u = in.get<unsigned long long>();
    return chat::StrictInt(u > static_cast<unsigned long long>(LLONG_MAX) ? LLONG_MAX : static_cast<long long>(u));
  }
  ctx.error("int_type", "Input should be a valid integer", in);
  return std::nullopt;
}

std::optional<chat::StrictNumber> Codec<chat::StrictNumber>::parse(const Json& in, Ctx& ctx) {
  if (in.is_number_integer()) return chat::StrictNumber(in.get<long long>());
  if (in.is_number_unsigned()) return chat::StrictNumber(static_cast<double>(in.get<unsigned long long>()));
  if (in.is_number_float()) return chat::StrictNumber(in.get<double>());
  ctx.error("float_type", "Input should be a valid number", in);
  return std::nullopt;
}

std::optional<chat::StrictBool> Codec<chat::StrictBool>::parse(const Json& in, Ctx& ctx) {
  if (in.is_boolean()) return chat::StrictBool(in.get<bool>());
  ctx.error("bool_type", "Input should be a valid boolean", in);
  return std::nullopt;
}

std::optional<chat::JsonObject> Codec<chat::JsonObject>::parse(const Json& in, Ctx& ctx) {
  if (in.is_object()) return chat::JsonObject(in);
  ctx.error("dict_type", "Input should be a valid dictionary", in);
  return std::nullopt;
}

Json Codec<chat::JsonObject>::schema(SchemaGen&) {
  return Json{{"additionalProperties", true}, {"type", "object"}};
}

}  // namespace qv::records
