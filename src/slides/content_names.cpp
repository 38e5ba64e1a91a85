/*
 * Splits field names at underscores and numeric tokens to make titles, bare names and unique keys.
 * One cached regex, built from the pattern in the header, finds the tokens for extraction, removal
 * and replacement, so the three agree on what counts as a numeric token. The functions take their
 * input read-only and return new strings.
 */
#include "slides/content_names.hpp"

#include <map>
#include <set>

#include <unicode/uchar.h>

#include "util/regex.hpp"
#include "util/utf8.hpp"

namespace qv::slides {

namespace {

const util::Regex& token_re() { return util::cached_regex(COMPONENT_REPEATED_NAME_TOKEN_RE); }

// First letter in title case, the rest in lower case (simple case mappings).
std::string capitalize(std::string_view part) {
  std::u32string cps = util::utf8::to_u32(part);
  for (size_t i = 0; i < cps.size(); ++i)
    cps[i] = static_cast<char32_t>(i == 0 ? u_totitle(static_cast<UChar32>(cps[i]))
                                          : u_tolower(static_cast<UChar32>(cps[i])));
  return util::utf8::from_u32(cps);
}

}  // namespace

std::string content_field_title(std::string_view name) {
  std::string out;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('_', start);
    if (end == std::string_view::npos) end = name.size();
    // Empty parts are skipped, so "a__b" gives "A B" with one space. After the last part start is
    // name.size() + 1, which ends the loop, also for an empty name.
    if (end > start) {
      if (!out.empty()) out += ' ';
      out += capitalize(name.substr(start, end - start));
    }
    start = end + 1;
  }
  return out.empty() ? std::string(name) : out;
}

std::optional<std::string> numeric_name_token(std::string_view name) {
  auto m = token_re().search(name);
  if (!m) return std::nullopt;
  return std::string(name.substr(m->start, m->end - m->start));
}

std::optional<std::string> prefix_name_token(std::string_view name) {
  const size_t underscore = name.find('_');
  if (underscore == std::string_view::npos || underscore == 0) return std::nullopt;
  return std::string(name.substr(0, underscore + 1));
}

std::string remove_first(std::string_view name, std::string_view token) {
  std::string out(name);
  if (token.empty()) return out;
  if (const size_t at = out.find(token); at != std::string::npos) out.erase(at, token.size());
  return out;
}

std::string remove_numeric_name_tokens(std::string_view name) { return replace_numeric_name_tokens(name, ""); }

// The pattern only looks ahead at the next underscore and does not consume it, so adjacent tokens
// each match: "a_1_2_b" with "" gives "a_b".
std::string replace_numeric_name_tokens(std::string_view name, std::string_view replacement) {
  return token_re().sub(name, [&](const util::RegexMatch&) { return std::string(replacement); });
}


std::vector<std::string> numbered_content_keys(const std::vector<std::string>& ids) {
  std::map<std::string, size_t> total, seen;
  for (const auto& id : ids) ++total[id];
  std::set<std::string> taken;
  std::vector<std::string> keys;
  keys.reserve(ids.size());
  for (const auto& id : ids) {
    // Numbering starts at 0 and needs the totals counted first. The ids "a_0", "a", "a" give
    // "a_0", then "a_0" again, which is taken and becomes "a_0_1", then "a_1".
    std::string key = total[id] > 1 ? id + "_" + std::to_string(seen[id]++) : id;
    if (taken.count(key)) {
      for (size_t n = 1;; ++n) {
        std::string candidate = key + "_" + std::to_string(n);
        if (!taken.count(candidate)) {
          key = std::move(candidate);
          break;
        }
      }
    }
    taken.insert(key);
    keys.push_back(std::move(key));
  }
  return keys;
}

}  // namespace qv::slides
