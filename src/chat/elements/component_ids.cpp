/*
 * Derives ids in two steps: free text is first reduced to snake case, then a base is cut to the
 * length limit and numbered until it is absent from the caller's set.
 */
#include "chat/elements/component_ids.hpp"

#include "util/unicode_case.hpp"
#include "util/utf8.hpp"

namespace qv::chat {

namespace {

std::string strip_underscores(std::string_view text) {
  const size_t start = text.find_first_not_of('_');
  if (start == std::string_view::npos) return {};
  const size_t end = text.find_last_not_of('_');
  return std::string(text.substr(start, end - start + 1));
}

}  // namespace

std::string normalize_component_id(std::string_view text) {
  const std::string lowered = util::unicode_lower(util::utf8::strip(text));
  std::string out;
  bool in_run = false;
  // The loop works on bytes, but run collapsing turns a multi-byte character into one "_", so "a é
  // b" gives "a_b".
  for (char c : lowered) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (keep) {
      out += c;
      in_run = false;
    } else if (!in_run) {
      out += '_';
      in_run = true;
    }
  }
  out = strip_underscores(out);
  return out.empty() ? "component" : out;
}

std::string unique_component_id(std::string_view base, std::set<std::string>& used_ids) {
  std::string stem = strip_underscores(util::utf8::prefix(base, MAX_COMPONENT_ID_LENGTH));
  if (stem.empty()) stem = "component";
  std::string chosen = stem;
  for (size_t k = 2; used_ids.count(chosen); ++k) {
    const std::string suffix = "_" + std::to_string(k);
    // The stem shrinks to make room for the suffix: an 80-character stem is cut to 78 before "_2".
    chosen = util::utf8::prefix(stem, MAX_COMPONENT_ID_LENGTH - suffix.size()) + suffix;
  }
  used_ids.insert(chosen);
  return chosen;
}

}  // namespace qv::chat
