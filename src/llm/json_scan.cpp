/*
 * Checks JSON text by moving an index through it, without building a tree. skip_value() and
 * skip_container() call each other; each answers the index just past what it read, and a fault at
 * any depth travels up as NPOS. members() and elements() first check the whole text this way, then
 * walk it again to call back. The Cursor reads below move their position only when they succeed.
 * Raw views handed out point into the caller's text, which must outlive them.
 */
#include "llm/json_scan.hpp"

#include "util/utf8_codec.hpp"

namespace qv::llm::json_scan {

namespace detail {

namespace {

inline bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

// Enters where a plain run ended and alternates between one escape and the next plain run. For
// `"a\nb"` it starts at the backslash, index 2, goes on from 4, meets the closing quote at 5 and
// answers 6.
size_t skip_string_rest(std::string_view t, size_t i, bool* escaped) {
  const char* p = t.data();
  const size_t n = t.size();
  for (;;) {
    if (i >= n) return NPOS;
    const auto c = static_cast<unsigned char>(p[i]);
    if (c == '"') return i + 1;
    if (c != '\\') return NPOS;  // a raw control character
    if (escaped) *escaped = true;
    if (++i >= n) return NPOS;
    if (p[i] == 'u') {
      // string_value() decodes these four digits without checking them again, so a short or
      // non-hex escape has to fail here.
      if (i + 4 >= n || !is_hex(p[i + 1]) || !is_hex(p[i + 2]) || !is_hex(p[i + 3]) || !is_hex(p[i + 4])) return NPOS;
      i += 5;
    } else if (std::string_view("\"\\/bfnrt").find(p[i]) != NPOS) {
      ++i;
    } else {
      return NPOS;
    }
    i = plain_run_end(t, i);
  }
}

size_t skip_value(std::string_view t, size_t i, int depth);

// `i` is at the opening bracket. The closing one is accepted only before the first item or after a
// value, so `[1,]` fails: after the comma another item must follow. The depth limit bounds the
// recursion through skip_value().
size_t skip_container(std::string_view t, size_t i, int depth, char close, bool keyed) {
  if (depth > 64) return NPOS;
  i = skip_space(t, i + 1);
  if (i < t.size() && t[i] == close) return i + 1;
  while (i < t.size()) {
    if (keyed) {
      if (t[i] != '"') return NPOS;
      i = skip_string(t, i);
      if (i == NPOS) return NPOS;
      i = skip_space(t, i);
      if (i >= t.size() || t[i] != ':') return NPOS;
      i = skip_space(t, i + 1);
    }
    i = skip_value(t, i, depth + 1);
    if (i == NPOS) return NPOS;
    i = skip_space(t, i);
    if (i >= t.size()) return NPOS;
    if (t[i] == close) return i + 1;
    if (t[i] != ',') return NPOS;
    i = skip_space(t, i + 1);
  }
  return NPOS;
}

size_t skip_value(std::string_view t, size_t i, int depth) {
  if (i >= t.size()) return NPOS;
  const char c = t[i];
  if (c == '"') return skip_string(t, i);
  if (c == '{') return skip_container(t, i, depth, '}', true);
  if (c == '[') return skip_container(t, i, depth, ']', false);
  const std::string_view literal = c == 't' ? "true" : c == 'f' ? "false" : c == 'n' ? "null" : "";
  // Only the literal's own length is compared. In `[nullx]` the x is refused by skip_container(),
  // which wants a comma or the closing bracket next.
  if (!literal.empty()) return t.substr(i, literal.size()) == literal ? i + literal.size() : NPOS;
  // A number: the characters it may hold; the slow road reads numbers exactly where it matters.
  size_t j = i;
  while (j < t.size() && ((t[j] >= '0' && t[j] <= '9') || t[j] == '-' || t[j] == '+' || t[j] == '.' || t[j] == 'e' || t[j] == 'E')) ++j;
  return j > i ? j : NPOS;
}

}  // namespace detail

namespace {

using detail::NPOS;
using detail::skip_space;
using detail::skip_string;
using detail::skip_value;
using detail::skip_container;

unsigned hex4(std::string_view t) { return static_cast<unsigned>(std::stoul(std::string(t.substr(0, 4)), nullptr, 16)); }

}  // namespace

bool members(std::string_view text, const OnMember& on_member) {
  size_t i = skip_space(text, 0);
  if (i >= text.size() || text[i] != '{') return false;
  // The whole object must be well formed before any member is handed out.
  const size_t end = skip_container(text, i, 0, '}', true);
  if (end == NPOS || skip_space(text, end) != text.size()) return false;
  i = skip_space(text, i + 1);
  // `end - 1` is the closing brace. Values are read at depth 1, as in the first pass, so no index
  // found in this loop can be NPOS.
  while (i < end - 1) {
    const size_t key_end = skip_string(text, i);
    const std::string_view key = text.substr(i + 1, key_end - i - 2);
    // Members before this key have already been handed out, so a caller must not take earlier
    // callbacks as proof of success.
    if (key.find('\\') != NPOS) return false;
    i = skip_space(text, skip_space(text, key_end) + 1);
    const size_t value_end = skip_value(text, i, 1);
    if (!on_member(key, text.substr(i, value_end - i))) return false;
    i = skip_space(text, value_end);
    if (text[i] == ',') i = skip_space(text, i + 1);
    else break;
  }
  return true;
}

bool elements(std::string_view text, const std::function<bool(std::string_view value)>& on_element) {
  size_t i = skip_space(text, 0);
  if (i >= text.size() || text[i] != '[') return false;
  const size_t end = skip_container(text, i, 0, ']', false);
  if (end == NPOS || skip_space(text, end) != text.size()) return false;
  i = skip_space(text, i + 1);
  while (i < end - 1) {
    const size_t value_end = skip_value(text, i, 1);
    if (!on_element(text.substr(i, value_end - i))) return false;
    i = skip_space(text, value_end);
    if (text[i] == ',') i = skip_space(text, i + 1);
    else break;
  }
  return true;
}

std::optional<std::string> string_value(std::string_view raw) {
  // The literal must fill `raw` exactly. This check also lets the loop below read past a backslash
  // without testing bounds.
  if (raw.size() < 2 || raw.front() != '"' || skip_string(raw, 0) != raw.size()) return std::nullopt;
  const std::string_view inner = raw.substr(1, raw.size() - 2);
  if (inner.find('\\') == NPOS) return std::string(inner);
  std::string out;
  out.reserve(inner.size());
  for (size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] != '\\') {
      out += inner[i];
      continue;
    }
    const char e = inner[++i];
    switch (e) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        unsigned cp = hex4(inner.substr(i + 1));
        i += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          // A high surrogate must be followed by its low half.
          if (inner.substr(i + 1, 2) != "\\u") return std::nullopt;
          const unsigned low = hex4(inner.substr(i + 3));
          if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
          // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          i += 6;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
          return std::nullopt;
        }
        util::utf8::append_code_point(out, cp);
        break;
      }
      default: out += e;  // " \ /
    }
  }
  return out;
}

// On failure the position and `at` stay as they were, so a callback may try null() or raw() on the
// same value next.
std::optional<std::string> Cursor::string(Span* at) {
  if (i_ >= t_.size() || t_[i_] != '"') return std::nullopt;
  bool escaped = false;
  const size_t end = skip_string(t_, i_, &escaped);
  if (end == NPOS) return std::nullopt;
  // Most strings of a stream hold no escape: taken as they are, without a second pass.
  std::optional<std::string> value = !escaped ? std::optional<std::string>(std::in_place, t_.substr(i_ + 1, end - i_ - 2))
                                              : string_value(t_.substr(i_, end - i_));
  if (!value) return value;
  if (at) *at = Span{i_, end};
  i_ = end;
  return value;
}

std::optional<std::string_view> Cursor::raw() {
  if (i_ >= t_.size()) return std::nullopt;
  // Passing depth_ makes the containers already open count towards the nesting limit.
  const size_t end = skip_value(t_, i_, depth_);
  if (end == NPOS) return std::nullopt;
  const std::string_view text = t_.substr(i_, end - i_);
  i_ = end;
  return text;
}

bool Cursor::null() {
  if (i_ >= t_.size() || t_.substr(i_, 4) != "null") return false;
  i_ += 4;
  return true;
}

}  // namespace qv::llm::json_scan
