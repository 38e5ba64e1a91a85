#pragma once
// Regular expressions on PCRE2 with JIT, in Python's syntax family (never std::regex).
// Compiled patterns are cached per pattern text and flags, so callers may pass literals freely.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::util {

enum RegexFlags : unsigned {
  REGEX_NONE = 0,
  REGEX_IGNORECASE = 1,
  REGEX_MULTILINE = 2,
  REGEX_DOTALL = 4,
  REGEX_ASCII = 8,  // \d, \w, \s and \b match ASCII only (Unicode classes by default)
};

struct RegexMatch {
  size_t start = 0, end = 0;            // byte offsets of the whole match
  std::vector<std::optional<std::string>> groups;  // group 0 is the whole match
  std::vector<std::pair<long, long>> spans;        // (-1, -1) for unset groups
};

class Regex {
 public:
  explicit Regex(std::string_view pattern, unsigned flags = REGEX_NONE);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  std::optional<RegexMatch> search(std::string_view subject, size_t start = 0) const;
  // Whole subject must match.
  bool full_match(std::string_view subject) const;
  std::vector<RegexMatch> find_all(std::string_view subject) const;
  // Replaces every match with replacement(match).
  template <class F>
  std::string sub(std::string_view subject, F&& replacement) const {
    std::string out;
    size_t pos = 0;
    for (const auto& m : find_all(subject)) {
      out.append(subject.substr(pos, m.start - pos));
      out += replacement(m);
      pos = m.end;
    }
    out.append(subject.substr(pos));
    return out;
  }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Cached compiled pattern (thread-safe; match data is per call).
const Regex& cached_regex(std::string_view pattern, unsigned flags = REGEX_NONE);
bool regex_search(std::string_view pattern, std::string_view subject, unsigned flags = REGEX_NONE);

}  // namespace qv::util
