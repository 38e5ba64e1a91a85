#pragma once
// Stage numbers (positions, sizes, gaps, radii, font sizes, chart values) as JSON gave them:
// an integer stays an integer and a fraction stays a float. Templates and decks are written
// back after validation, and a layout that read {"x": 10} must write {"x": 10}, not 10.0, so
// stored files stay as their authors wrote them and compare equal before and after.
#include "records/record.hpp"

namespace qv::slides {

class Number {
 public:
  constexpr Number() = default;
  constexpr Number(int v) : int_(v) {}
  constexpr Number(long long v) : int_(v) {}
  constexpr Number(double v) : float_(v), integral_(false) {}

  constexpr bool is_integer() const { return integral_; }
  constexpr double value() const { return integral_ ? static_cast<double>(int_) : float_; }
  constexpr operator double() const { return value(); }
  Json to_json() const;

 private:
  long long int_ = 0;
  double float_ = 0;
  bool integral_ = true;
};

// A number that may not be negative (corner radii).
struct NonNegativeNumber {
  Number number;
  constexpr NonNegativeNumber() = default;
  constexpr NonNegativeNumber(Number n) : number(n) {}
  constexpr operator double() const { return number.value(); }
};

}  // namespace qv::slides

namespace qv::records {

template <>
struct Codec<slides::Number> {
  static std::optional<slides::Number> parse(const Json& in, Ctx& ctx);
  static Json dump(const slides::Number& v, const DumpOptions&) { return v.to_json(); }
  static Json schema(SchemaGen&) { return detail::type_schema("number"); }
};

template <>
struct Codec<slides::NonNegativeNumber> {
  static std::optional<slides::NonNegativeNumber> parse(const Json& in, Ctx& ctx);
  static Json dump(const slides::NonNegativeNumber& v, const DumpOptions&) { return v.number.to_json(); }
  static Json schema(SchemaGen&);
};

// ge/gt/le/lt on Number fields, like on double fields.
template <>
struct ConstraintApplier<slides::Number> {
  static bool apply(slides::Number& v, const detail::Constraints& c, Ctx& ctx, const Json& in) {
    return detail::check_number(v.value(), c, ctx, in);
  }
  static constexpr std::string_view kind = "number";
};

}  // namespace qv::records
