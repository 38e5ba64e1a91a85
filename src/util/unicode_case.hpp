#pragma once
// Unicode case changes of UTF-8 text (ICU, locale-independent): full case folding for
// comparisons without regard to case, and lower-casing.
#include <string>
#include <string_view>

namespace qv::util {

std::string unicode_casefold(std::string_view text);
std::string unicode_lower(std::string_view text);

}  // namespace qv::util
