#pragma once
// The tone and verbosity vocabularies of generation requests. Requests are validated against
// these texts and the texts are what gets stored, so each member is written as its text in JSON
// and compares equal to it.
#include <array>
#include <string_view>
#include <utility>

namespace qv::records {
template <class E>
struct EnumTexts;
}

namespace qv::core {

enum class Tone { DEFAULT, CASUAL, PROFESSIONAL, FUNNY, EDUCATIONAL, SALES_PITCH };
enum class Verbosity { CONCISE, STANDARD, TEXT_HEAVY };

}  // namespace qv::core

template <>
struct qv::records::EnumTexts<qv::core::Tone> {
  static constexpr std::string_view name = "Tone";
  static constexpr std::array<std::pair<qv::core::Tone, std::string_view>, 6> values{{
      {qv::core::Tone::DEFAULT, "default"},
      {qv::core::Tone::CASUAL, "casual"},
      {qv::core::Tone::PROFESSIONAL, "professional"},
      {qv::core::Tone::FUNNY, "funny"},
      {qv::core::Tone::EDUCATIONAL, "educational"},
      {qv::core::Tone::SALES_PITCH, "sales_pitch"},
  }};
};

template <>
struct qv::records::EnumTexts<qv::core::Verbosity> {
  static constexpr std::string_view name = "Verbosity";
  static constexpr std::array<std::pair<qv::core::Verbosity, std::string_view>, 3> values{{
      {qv::core::Verbosity::CONCISE, "concise"},
      {qv::core::Verbosity::STANDARD, "standard"},
      {qv::core::Verbosity::TEXT_HEAVY, "text-heavy"},
  }};
};

namespace qv::core {

namespace detail {
template <class E>
constexpr std::string_view vocabulary_text(E e) {
  for (const auto& [v, t] : records::EnumTexts<E>::values)
    if (v == e) return t;
  return {};
}
}  // namespace detail

constexpr std::string_view to_text(Tone t) { return detail::vocabulary_text(t); }
constexpr std::string_view to_text(Verbosity v) { return detail::vocabulary_text(v); }

constexpr bool operator==(Tone t, std::string_view text) { return to_text(t) == text; }
constexpr bool operator==(Verbosity v, std::string_view text) { return to_text(v) == text; }

}  // namespace qv::core
