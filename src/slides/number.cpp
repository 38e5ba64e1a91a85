/*
 * Reads JSON values into Number and writes them back without turning integers into floats.
 * Codec<Number>::parse tries native integers first, then floats, then text, and leaves whatever
 * remains to parse_double. The non-negative codec runs that same parse and adds a lower bound of
 * zero.
 */
#include "slides/number.hpp"

#include <cmath>
#include <limits>

namespace qv::slides {

Json Number::to_json() const { return integral_ ? Json(int_) : Json(float_); }

}  // namespace qv::slides

namespace qv::records {

std::optional<slides::Number> Codec<slides::Number>::parse(const Json& in, Ctx& ctx) {
  // Unsigned values also count as integers in the JSON library, so they are excluded here and get
  // their own range check below.
  if (in.is_number_integer() && !in.is_number_unsigned()) return slides::Number(in.get<long long>());
  if (in.is_number_unsigned()) {
    const auto u = in.get<unsigned long long>();
    // Anything above the long long maximum, such as 9223372036854775808, is kept as a double
    // because the cast would not preserve it.
    if (u <= static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
      return slides::Number(static_cast<long long>(u));
    return slides::Number(static_cast<double>(u));
  }
  if (in.is_number_float()) {
    const double d = in.get<double>();
    if (!std::isfinite(d)) {
      ctx.error("finite_number", "Input should be a finite number", in);
      return std::nullopt;
    }
    return slides::Number(d);
  }
  // Numeric text is read the way the other number fields read it; "12" stays an integer.
  if (in.is_string()) {
    // The integer attempt reports into a scratch list, so its failure leaves no error in `ctx`
    // when the text is a valid fraction. Text with a point, such as "12.0", stays a float.
    std::vector<ErrorEntry> scratch;
    Ctx quiet{&scratch, detail::make_null()};
    long long i = 0;
    if (detail::parse_int(in, quiet, i) && in.get<std::string>().find('.') == std::string::npos)
      return slides::Number(i);
  }
  double d = 0;
  if (!detail::parse_double(in, ctx, d)) return std::nullopt;
  if (!std::isfinite(d)) {
    ctx.error("finite_number", "Input should be a finite number", in);
    return std::nullopt;
  }
  return slides::Number(d);
}

std::optional<slides::NonNegativeNumber> Codec<slides::NonNegativeNumber>::parse(const Json& in, Ctx& ctx) {
  auto n = Codec<slides::Number>::parse(in, ctx);
  if (!n) return std::nullopt;
  // The bound is inclusive, so 0 passes. It is tested on the double value, while the returned
  // number keeps its integer or float form.
  detail::Constraints c;
  c.ge = Json(0);
  if (!detail::check_number(n->value(), c, ctx, in)) return std::nullopt;
  return slides::NonNegativeNumber(*n);
}

Json Codec<slides::NonNegativeNumber>::schema(SchemaGen&) {
  return Json{{"minimum", 0}, {"type", "number"}};
}

}  // namespace qv::records
