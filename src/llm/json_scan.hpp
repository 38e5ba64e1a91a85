#pragma once
// A small JSON scanner for the hot path of model streams: most events of a long answer are one
// text delta, and reading each into a JSON tree costs far more than the network read. The
// adapters recognise those events with this scanner and read every other event whole. It
// checks the whole text for well-formedness (so a broken event still takes the slow road and
// fails there) without building anything.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv::llm::json_scan {

// Calls `on_member` with each member of the JSON object `text`: the key as written between its
// quotes, and the value as its raw text. False when `text` is not one well-formed object (or
// a key holds an escape), or when `on_member` answers false.
using OnMember = std::function<bool(std::string_view key, std::string_view value)>;
bool members(std::string_view text, const OnMember& on_member);

// Calls `on_element` with the raw text of each element of the JSON array `text`.
bool elements(std::string_view text, const std::function<bool(std::string_view value)>& on_element);

// The value of a raw JSON string literal; none for any other value.
std::optional<std::string> string_value(std::string_view raw);

inline bool is_null(std::string_view raw) { return raw == "null"; }

// Where a string literal lies in the text read: from its opening quote to just past its
// closing one.
struct Span {
  size_t begin = 0;
  size_t end = 0;
};

namespace detail {
inline constexpr size_t NPOS = std::string_view::npos;
// Read between every two tokens, so kept where the callers can inline it.
inline size_t skip_space(std::string_view t, size_t i) {
  while (i < t.size() && (t[i] == ' ' || t[i] == '\n' || t[i] == '\r' || t[i] == '\t')) ++i;
  return i;
}
// The first byte at or after i that ends a plain run inside a string literal (a quote, a
// backslash, a control character), or t.size(). Most of a stream's bytes are inside strings,
// so this passes over them sixteen bytes at a time.
inline size_t plain_run_end(std::string_view t, size_t i) {
  const char* p = t.data();
  const size_t n = t.size();
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i last_control = _mm_set1_epi8(0x1F);
  const auto enders_at = [&](size_t at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    const __m128i enders = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                                        _mm_cmpeq_epi8(_mm_min_epu8(bytes, last_control), bytes));  // bytes <= 0x1F
    return static_cast<unsigned>(_mm_movemask_epi8(enders));
  };
  for (; i + 16 <= n; i += 16)
    if (const unsigned found = enders_at(i)) return i + static_cast<size_t>(std::countr_zero(found));
  if (i < n && n >= 16) {
    // The last bytes in one step, read from sixteen before the end; those before i are left out.
    const unsigned found = enders_at(n - 16) >> (i - (n - 16));
    return found ? i + static_cast<size_t>(std::countr_zero(found)) : n;
  }
#else
  if constexpr (std::endian::native == std::endian::little) {
    // Eight bytes at a time in a word: each ender's high bit set (bits above the first ender
    // may be set wrongly; only the first is read).
    constexpr std::uint64_t ONES = 0x0101010101010101ull, HIGHS = 0x8080808080808080ull;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      const std::uint64_t q = word ^ (ONES * '"'), b = word ^ (ONES * '\\');
      if (const std::uint64_t found = (((q - ONES) & ~q) | ((b - ONES) & ~b) | ((word - ONES * 0x20) & ~word)) & HIGHS)
        return i + static_cast<size_t>(std::countr_zero(found)) / 8;
    }
  }
#endif
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c == '"' || c == '\\' || c < 0x20) return i;
  }
  return n;
}
// Goes on with a literal at the end of a plain run at i: escapes, the closing quote, or a fault.
size_t skip_string_rest(std::string_view t, size_t i, bool* escaped);
// After the literal at i, or NPOS. `escaped`, when given, is set when the literal holds an
// escape (so its text is not the bytes between the quotes).
inline size_t skip_string(std::string_view t, size_t i, bool* escaped = nullptr) {
  const size_t end = plain_run_end(t, i + 1);
  if (end < t.size() && t[end] == '"') return end + 1;  // the common case: no escape
  return skip_string_rest(t, end, escaped);
}
size_t skip_value(std::string_view t, size_t i, int depth);  // after the value at i, or NPOS
}  // namespace detail

// One pass over one JSON text, each value checked once as it is read. members() checks a whole
// object before it hands out its members, so a reader that goes into nested objects with it
// checks the innermost text once per level; the text deltas of a long answer are read this way.
//
// object() and array() call back with the cursor at each member's (element's) value; the
// callback reads it (string(), object(), ...), or leaves it, and then it is skipped (checked
// all the same), and answers whether to go on. Any read answers false (none) when the text there
// is not what it asks for; the cursor is then of no further use.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : t_(text) {}

  template <class OnMember>  // bool(std::string_view key, Cursor& value)
  bool object(OnMember&& on_member) {
    if (!open('{')) return false;
    if (close('}')) return true;
    for (;;) {
      if (i_ >= t_.size() || t_[i_] != '"') return false;
      bool escaped = false;
      const size_t key_end = detail::skip_string(t_, i_, &escaped);
      if (key_end == detail::NPOS || escaped) return false;
      const std::string_view key = t_.substr(i_ + 1, key_end - i_ - 2);
      i_ = detail::skip_space(t_, key_end);
      if (i_ >= t_.size() || t_[i_] != ':') return false;
      i_ = detail::skip_space(t_, i_ + 1);
      const size_t start = i_;
      if (!value_read(on_member(key, *this), start)) return false;
      if (next('}')) return true;
      if (i_ == detail::NPOS) return false;
    }
  }

  template <class OnElement>  // bool(Cursor& element)
  bool array(OnElement&& on_element) {
    if (!open('[')) return false;
    if (close(']')) return true;
    for (;;) {
      const size_t start = i_;
      if (!value_read(on_element(*this), start)) return false;
      if (next(']')) return true;
      if (i_ == detail::NPOS) return false;
    }
  }

  // The string here, decoded; none (nothing read) for another value or a string that does not
  // decode. `at`, when given, is set to where its literal lies.
  std::optional<std::string> string(Span* at = nullptr);
  // The raw text of the value here (a string with its quotes), which is checked and read.
  std::optional<std::string_view> raw();
  bool null();
  // Only white space is left.
  bool at_end() { return i_ != detail::NPOS && detail::skip_space(t_, i_) == t_.size(); }

 private:
  // These run once or twice per value; inline, a delta event costs a few calls fewer.
  bool open(char c) {
    if (i_ == detail::NPOS) return false;
    i_ = detail::skip_space(t_, i_);
    if (i_ >= t_.size() || t_[i_] != c || depth_ >= 64) return false;
    ++depth_;
    i_ = detail::skip_space(t_, i_ + 1);
    return true;
  }
  bool close(char c) {
    if (i_ >= t_.size() || t_[i_] != c) return false;
    --depth_;
    ++i_;
    return true;
  }
  // After a value: true at `c` (read), a comma is read and false; NPOS in i_ for anything else.
  bool next(char c) {
    i_ = detail::skip_space(t_, i_);
    if (close(c)) return true;
    if (i_ < t_.size() && t_[i_] == ',') {
      i_ = detail::skip_space(t_, i_ + 1);
      return false;
    }
    i_ = detail::NPOS;
    return false;
  }
  // The callback's answer, with its value (at `start`) skipped when it left it.
  bool value_read(bool go_on, size_t start) {
    if (!go_on || i_ == detail::NPOS) return false;
    if (i_ == start) i_ = detail::skip_value(t_, i_, depth_);  // the callback left its value
    return i_ != detail::NPOS;
  }

  std::string_view t_;
  size_t i_ = 0;
  int depth_ = 0;
};

}  // namespace qv::llm::json_scan
