#pragma once
// The tokens of the small piece of JavaScript a chart initialisation is: names, quoted texts,
// numbers and punctuation. Anything outside that (template texts, regular expressions,
// operators beyond "=", "=>", "-" and "+", characters outside ASCII in code) makes the script
// unreadable here, and such a script is not kept.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::generation {

struct ScriptToken {
  enum class Kind { name, text, number, punctuation };
  Kind kind = Kind::punctuation;
  std::string value;  // a name, a quoted text decoded, a number as written, or the punctuation

  bool is(Kind k, std::string_view v) const { return kind == k && value == v; }
  bool is_punctuation(std::string_view v) const { return is(Kind::punctuation, v); }
  bool is_name(std::string_view v) const { return is(Kind::name, v); }
};

// The tokens of the source, comments and white space dropped; none when the source holds
// anything outside the small language above.
std::optional<std::vector<ScriptToken>> script_tokens(std::string_view source);

}  // namespace qv::generation
