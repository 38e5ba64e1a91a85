#pragma once
// Scalar field types of the chat tool arguments. The records library reads request bodies
// laxly ("5" is an integer, 1 is a boolean); a tool call is different: the model must learn that
// it sent the wrong JSON type, or it keeps sending it. These types take exactly their JSON type:
// a text is never a number or a boolean, a boolean never a number, a number never a text. The
// one widening is an integer where a number is expected.
#include <optional>
#include <string>
#include <string_view>

#include "records/record.hpp"

namespace qv::chat {

// A JSON integer (not a boolean, not a float such as 2.0).
struct StrictInt {
  long long value = 0;
  constexpr StrictInt() = default;
  constexpr StrictInt(long long v) : value(v) {}
  constexpr operator long long() const { return value; }
};

// A JSON number; an integer stays an integer when written back.
struct StrictNumber {
  double value = 0;
  bool integral = false;
  constexpr StrictNumber() = default;
  constexpr StrictNumber(double v) : value(v) {}
  constexpr StrictNumber(long long v) : value(static_cast<double>(v)), integral(true) {}
  constexpr StrictNumber(int v) : StrictNumber(static_cast<long long>(v)) {}
  constexpr operator double() const { return value; }
  Json to_json() const;
};

// A JSON boolean.
struct StrictBool {
  bool value = false;
  constexpr StrictBool() = default;
  constexpr StrictBool(bool v) : value(v) {}
  constexpr operator bool() const { return value; }
};

// A JSON object, kept as given.
struct JsonObject {
  Json value;
  JsonObject();
  JsonObject(Json v);
};

}  // namespace qv::chat

namespace qv::records {

template <>
struct Codec<chat::StrictInt> {
  static std::optional<chat::StrictInt> parse(const Json& in, Ctx& ctx);
  static Json dump(const chat::StrictInt& v, const DumpOptions&) { return detail::make_int(v.value); }
  static Json schema(SchemaGen&) { return detail::type_schema("integer"); }
};

template <>
struct Codec<chat::StrictNumber> {
  static std::optional<chat::StrictNumber> parse(const Json& in, Ctx& ctx);
  static Json dump(const chat::StrictNumber& v, const DumpOptions&) { return v.to_json(); }
  static Json schema(SchemaGen&) { return detail::type_schema("number"); }
};

template <>
struct Codec<chat::StrictBool> {
  static std::optional<chat::StrictBool> parse(const Json& in, Ctx& ctx);
  static Json dump(const chat::StrictBool& v, const DumpOptions&) { return detail::make_bool(v.value); }
  static Json schema(SchemaGen&) { return detail::type_schema("boolean"); }
};

template <>
struct Codec<chat::JsonObject> {
  static std::optional<chat::JsonObject> parse(const Json& in, Ctx& ctx);
  static Json dump(const chat::JsonObject& v, const DumpOptions&) { return detail::copy_json(v.value); }
  static Json schema(SchemaGen&);
};

// Number bounds (ge, le, ...) on the strict numbers, as on plain ones.
template <>
struct ConstraintApplier<chat::StrictInt> {
  static bool apply(chat::StrictInt& v, const detail::Constraints& c, Ctx& ctx, const Json& in) {
    return detail::check_number(static_cast<double>(v.value), c, ctx, in);
  }
  static constexpr std::string_view kind = "number";
};

template <>
struct ConstraintApplier<chat::StrictNumber> {
  static bool apply(chat::StrictNumber& v, const detail::Constraints& c, Ctx& ctx, const Json& in) {
    return detail::check_number(v.value, c, ctx, in);
  }
  static constexpr std::string_view kind = "number";
};

}  // namespace qv::records
