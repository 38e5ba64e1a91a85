/*
 * Converts UTF-8 to ICU's UTF-16 strings, changes the case there and converts back.
 */
#include "util/unicode_case.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace qv::util {

namespace {
icu::UnicodeString from_utf8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}
}  // namespace

std::string unicode_casefold(std::string_view text) {
  std::string out;
  // Full folding can change the length: "ß" becomes "ss".
  from_utf8(text).foldCase().toUTF8String(out);
  return out;
}

std::string unicode_lower(std::string_view text) {
  std::string out;
  // With a Turkish default locale, "I" would otherwise become a dotless "ı".
  from_utf8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

}  // namespace qv::util
