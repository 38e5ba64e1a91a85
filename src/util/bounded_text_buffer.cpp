#include "util/bounded_text_buffer.hpp"

#include "util/utf8.hpp"

namespace qv::core {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// The length of the sequence that starts with `lead` (0 for a byte that starts none), and the
// allowed range of its second byte, which rules out overlong forms, surrogates and code
// points above U+10FFFF.
struct LeadInfo {
  std::size_t length = 0;
  unsigned char second_lo = 0x80, second_hi = 0xBF;
};

LeadInfo lead_info(unsigned char b) {
  if (b < 0x80) return {1};
  if (b >= 0xC2 && b <= 0xDF) return {2};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {3};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0};
}

// How many bytes from s[i] belong to the sequence its lead byte starts (at most its length).
std::size_t valid_prefix(std::string_view s, std::size_t i, const LeadInfo& info) {
  if (info.length == 0) return 0;
  std::size_t n = 1;
  while (n < info.length && i + n < s.size()) {
    const auto b = static_cast<unsigned char>(s[i + n]);
    const bool ok = n == 1 ? (b >= info.second_lo && b <= info.second_hi) : (b & 0xC0) == 0x80;
    if (!ok) break;
    ++n;
  }
  return n;
}

struct Decoded {
  std::string text;
  std::size_t chars = 0;
  std::string rest;  // an unfinished sequence at the very end, when `keep_tail`
};

// UTF-8 decoding with one U+FFFD per invalid sequence (a lead byte and whatever continuation
// bytes it validly got, or a single stray byte), as Python's "replace" error handler does.
Decoded decode(std::string_view s, bool keep_tail) {
  Decoded out;
  out.text.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const LeadInfo info = lead_info(static_cast<unsigned char>(s[i]));
    const std::size_t n = valid_prefix(s, i, info);
    if (n != 0 && n == info.length) {
      out.text.append(s.substr(i, n));
    } else if (keep_tail && n != 0 && i + n == s.size()) {
      out.rest.assign(s.substr(i));
      break;
    } else {
      out.text.append(REPLACEMENT);
    }
    ++out.chars;
    i += n == 0 ? 1 : n;
  }
  return out;
}

// Byte offset of the code point `count` code points into valid UTF-8 text.
std::size_t offset_of(std::string_view s, std::size_t count) {
  std::size_t i = 0;
  while (i < s.size() && count > 0) {
    util::utf8::decode(s, i);
    --count;
  }
  return i;
}

}  // namespace

BoundedTextBuffer::BoundedTextBuffer(long long limit) : limit_(limit < 0 ? 0 : limit) {}

void BoundedTextBuffer::append(std::string_view text) {
  flush_pending();
  Decoded d = decode(text, /*keep_tail=*/false);
  add_decoded(d.text, d.chars);
}

void BoundedTextBuffer::append_bytes(std::string_view bytes) {
  std::string joined;
  if (!pending_.empty()) {
    joined = std::move(pending_);
    joined.append(bytes);
    bytes = joined;
  }
  Decoded d = decode(bytes, /*keep_tail=*/true);
  pending_ = std::move(d.rest);
  add_decoded(d.text, d.chars);
}

void BoundedTextBuffer::flush_pending() {
  if (pending_.empty()) return;
  pending_.clear();
  add_decoded(REPLACEMENT, 1);
}

void BoundedTextBuffer::add_decoded(std::string_view text, std::size_t chars) {
  const auto limit = static_cast<std::size_t>(limit_);
  if (kept_chars_ + chars <= limit) {
    kept_.append(text);
    kept_chars_ += chars;
    return;
  }
  const std::size_t drop = kept_chars_ + chars - limit;
  truncated_chars_ += drop;
  if (drop >= kept_chars_) {
    // Everything kept goes, and the start of the new text too; never copy what is dropped.
    kept_.assign(text.substr(offset_of(text, drop - kept_chars_)));
  } else {
    kept_.erase(0, offset_of(kept_, drop));
    kept_.append(text);
  }
  kept_chars_ = limit;
}

std::string BoundedTextBuffer::get() const {
  // An unfinished sequence at the end reads as U+FFFD, as a final decode would give it.
  if (!pending_.empty()) {
    BoundedTextBuffer finished(*this);
    finished.flush_pending();
    return finished.get();
  }
  if (truncated_chars_ == 0) return util::utf8::strip(kept_);
  return util::utf8::strip("... [truncated " + std::to_string(truncated_chars_) + " chars]\n" + kept_);
}

}  // namespace qv::core
