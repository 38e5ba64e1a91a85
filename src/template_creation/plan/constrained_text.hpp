#pragma once
// Text values whose limits belong to the value itself rather than to one field, so that list
// entries (consumed paths, list items) are checked the same way as single fields. Both types
// read and write as plain JSON strings and describe themselves inline in the schema.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "records/record.hpp"
#include "util/concat.hpp"

namespace qv::template_creation {

// A text of MinLength to MaxLength characters (0 means no bound) that matches Pattern (an
// empty pattern means any text).
template <size_t MinLength, size_t MaxLength, records::FixedString Pattern = "">
struct ConstrainedText {
  std::string value;

  ConstrainedText() = default;
  ConstrainedText(std::string v) : value(std::move(v)) {}
  ConstrainedText(const char* v) : value(v) {}
  operator const std::string&() const { return value; }
  const std::string& str() const { return value; }
  friend bool operator==(const ConstrainedText& a, const ConstrainedText& b) { return a.value == b.value; }
  friend auto operator<=>(const ConstrainedText& a, const ConstrainedText& b) { return a.value <=> b.value; }

  static records::detail::Constraints constraints() {
    records::detail::Constraints c;
    if (MinLength > 0) c.min_length = MinLength;
    if (MaxLength > 0) c.max_length = MaxLength;
    if (!Pattern.view().empty()) c.pattern = std::string(Pattern.view());
    return c;
  }
};

// One of a fixed set of texts, described inline as a string enumeration (a literal choice, as
// opposed to the named enumerations of the slide model that live under "$defs").
template <records::FixedString... Choices>
struct TextChoice {
  std::string value;

  TextChoice() : value(std::string(first())) {}
  TextChoice(std::string v) : value(std::move(v)) {}
  TextChoice(const char* v) : value(v) {}
  const std::string& str() const { return value; }
  bool operator==(std::string_view other) const { return value == other; }

  static constexpr std::array<std::string_view, sizeof...(Choices)> choices() { return {Choices.view()...}; }
  static constexpr std::string_view first() { return choices()[0]; }
  static bool allowed(std::string_view v) {
    for (auto c : choices())
      if (c == v) return true;
    return false;
  }
};

}  // namespace qv::template_creation

namespace qv::records {

template <size_t MinLength, size_t MaxLength, FixedString Pattern>
struct Codec<template_creation::ConstrainedText<MinLength, MaxLength, Pattern>> {
  using T = template_creation::ConstrainedText<MinLength, MaxLength, Pattern>;
  static std::optional<T> parse(const Json& in, Ctx& ctx) {
    auto s = Codec<std::string>::parse(in, ctx);
    if (!s) return std::nullopt;
    if (!detail::check_string(*s, T::constraints(), ctx, in)) return std::nullopt;
    return T(std::move(*s));
  }
  static Json dump(const T& v, const DumpOptions&) { return detail::make_string(v.value); }
  static Json schema(SchemaGen& gen) {
    Json s = Codec<std::string>::schema(gen);
    detail::constraints_schema(s, T::constraints(), "string");
    return s;
  }
};

template <FixedString... Choices>
struct Codec<template_creation::TextChoice<Choices...>> {
  using T = template_creation::TextChoice<Choices...>;
  static std::vector<std::string> quoted() {
    std::vector<std::string> q;
    for (auto c : T::choices()) q.push_back(util::concat("'", std::string_view(c), "'"));
    return q;
  }
  static std::optional<T> parse(const Json& in, Ctx& ctx) {
    if (in.is_string() && T::allowed(in.template get<std::string>())) return T(in.template get<std::string>());
    const std::string expected = expected_list_text(quoted());
    ctx.error("literal_error", util::concat("Input should be ", expected), in, Json{{"expected", expected}});
    return std::nullopt;
  }
  static Json dump(const T& v, const DumpOptions&) { return detail::make_string(v.value); }
  static Json schema(SchemaGen&) {
    Json values = detail::make_array();
    for (auto c : T::choices()) detail::array_push(values, detail::make_string(std::string(c)));
    Json s = detail::make_object();
    detail::set_key(s, "enum", std::move(values));
    detail::set_key(s, "type", detail::make_string("string"));
    return s;
  }
};

}  // namespace qv::records
