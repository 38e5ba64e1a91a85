#define PCRE2_CODE_UNIT_WIDTH 8
#include "util/regex.hpp"

#include <pcre2.h>

#include <map>
#include <mutex>
#include <stdexcept>

namespace qv::util {

struct Regex::Impl {
  pcre2_code* code = nullptr;
  ~Impl() {
    if (code) pcre2_code_free(code);
  }
};

Regex::Regex(std::string_view pattern, unsigned flags) : impl_(std::make_unique<Impl>()) {
  uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
  if (flags & REGEX_IGNORECASE) options |= PCRE2_CASELESS;
  if (flags & REGEX_MULTILINE) options |= PCRE2_MULTILINE;
  if (flags & REGEX_DOTALL) options |= PCRE2_DOTALL;
  // Character classes follow Unicode properties, as text patterns do elsewhere in the system.
  // This also keeps the JIT correct: without it, PCRE2's JIT stops negated classes such as \S
  // at the first non-ASCII character of text checked with MATCH_INVALID_UTF.
  if (!(flags & REGEX_ASCII)) options |= PCRE2_UCP;
  int err = 0;
  PCRE2_SIZE off = 0;
  impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &err, &off,
                              nullptr);
  if (!impl_->code) {
    PCRE2_UCHAR buf[256];
    pcre2_get_error_message(err, buf, sizeof buf);
    throw std::invalid_argument("invalid regular expression: " + std::string(reinterpret_cast<char*>(buf)));
  }
  // The JIT is only used with Unicode classes; ASCII-only negated classes run interpreted.
  if (options & PCRE2_UCP) pcre2_jit_compile(impl_->code, PCRE2_JIT_COMPLETE);
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

std::optional<RegexMatch> Regex::search(std::string_view subject, size_t start) const {
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(impl_->code, nullptr);
  int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start, 0, md,
                       nullptr);
  if (rc < 0) {
    pcre2_match_data_free(md);
    return std::nullopt;
  }
  uint32_t count = pcre2_get_ovector_count(md);
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
  RegexMatch m;
  m.start = ov[0];
  m.end = ov[1];
  uint32_t groups = 0;
  pcre2_pattern_info(impl_->code, PCRE2_INFO_CAPTURECOUNT, &groups);
  for (uint32_t g = 0; g <= groups && g < count; ++g) {
    if (ov[2 * g] == PCRE2_UNSET) {
      m.groups.emplace_back(std::nullopt);
      m.spans.emplace_back(-1, -1);
    } else {
      m.groups.emplace_back(std::string(subject.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g])));
      m.spans.emplace_back(static_cast<long>(ov[2 * g]), static_cast<long>(ov[2 * g + 1]));
    }
  }
  for (uint32_t g = count; g <= groups; ++g) {
    m.groups.emplace_back(std::nullopt);
    m.spans.emplace_back(-1, -1);
  }
  pcre2_match_data_free(md);
  return m;
}

bool Regex::full_match(std::string_view subject) const {
  auto m = search(subject);
  // A search can find a shorter match first; anchor by retrying with the whole text required.
  if (m && m->start == 0 && m->end == subject.size()) return true;
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(impl_->code, nullptr);
  int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                       PCRE2_ANCHORED | PCRE2_ENDANCHORED, md, nullptr);
  pcre2_match_data_free(md);
  return rc >= 0;
}

std::vector<RegexMatch> Regex::find_all(std::string_view subject) const {
  std::vector<RegexMatch> out;
  size_t pos = 0;
  while (pos <= subject.size()) {
    auto m = search(subject, pos);
    if (!m) break;
    if (m->end == m->start) {
      // Empty match: step over one character so the scan advances.
      out.push_back(*m);
      if (m->end >= subject.size()) break;
      pos = m->end + 1;
      while (pos < subject.size() && (static_cast<unsigned char>(subject[pos]) & 0xC0) == 0x80) ++pos;
    } else {
      pos = m->end;
      out.push_back(std::move(*m));
    }
  }
  return out;
}

const Regex& cached_regex(std::string_view pattern, unsigned flags) {
  static std::mutex mu;
  static std::map<std::pair<std::string, unsigned>, std::unique_ptr<Regex>> cache;
  std::lock_guard lock(mu);
  auto key = std::make_pair(std::string(pattern), flags);
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, std::make_unique<Regex>(pattern, flags)).first;
  return *it->second;
}

bool regex_search(std::string_view pattern, std::string_view subject, unsigned flags) {
  return cached_regex(pattern, flags).search(subject).has_value();
}

}  // namespace qv::util
