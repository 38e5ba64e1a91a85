#pragma once
// Percent-decoding of request targets, query strings and form bodies. Invalid escapes are kept
// as they stand (a lone "%" or "%zz" stays literal), as browsers and proxies expect.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::web {

using QueryParams = std::vector<std::pair<std::string, std::string>>;

// Decodes %XX escapes; with plus_as_space, "+" becomes a blank (query strings and forms).
std::string percent_decode(std::string_view text, bool plus_as_space = false);
// Encodes every byte outside the unreserved set (A-Z a-z 0-9 - . _ ~) and outside `safe`.
std::string percent_encode(std::string_view text, std::string_view safe = "/");
// One value in application/x-www-form-urlencoded form: a space as "+", every byte other than
// letters, digits and "-._~" percent-encoded.
std::string form_urlencode(std::string_view value);

// "a=1&b=&c" -> [(a,1),(b,""),(c,"")]; empty items are skipped, blank values kept.
QueryParams parse_query(std::string_view query);

// Splits a raw request target into its path and query parts (no decoding).
struct TargetParts {
  std::string_view path;
  std::string_view query;
};
TargetParts split_target(std::string_view target) noexcept;

}  // namespace qv::web
