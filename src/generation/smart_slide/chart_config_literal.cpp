/*
 * Turns a run of script tokens into a Json value by recursive descent and gives up with an empty
 * optional at the first token that is no plain data. read_plain_literal hands a LiteralReader its
 * own cursor; value() reads scalars itself and sends brackets to object() or array(), which call
 * value() again for what they hold. All of them advance that one cursor by reference, so after a
 * success it stands just past the literal.
 */
#include "generation/smart_slide/chart_config_literal.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "json/parse.hpp"
#include "util/utf8.hpp"

namespace qv::generation {

namespace {

using Kind = ScriptToken::Kind;

// Holds references only, so the token list and the cursor must outlive it. After a refusal the
// cursor may stand anywhere inside the literal.
class LiteralReader {
 public:
  LiteralReader(const std::vector<ScriptToken>& tokens, std::size_t& at) : t_(tokens), i_(at) {}

  // Recursion is bounded by the nesting limit, so a literal of a million brackets is refused
  // after the first few hundred.
  std::optional<Json> value(std::size_t depth) {
    if (i_ >= t_.size()) return std::nullopt;
    const ScriptToken& tok = t_[i_];
    if (tok.is_punctuation("{") || tok.is_punctuation("[")) {
      // The outermost bracket arrives with depth 0, so exactly MAX_NESTING_DEPTH brackets may be
      // open and the next one is refused.
      if (depth >= json::MAX_NESTING_DEPTH) return std::nullopt;
      return tok.is_punctuation("{") ? object(depth + 1) : array(depth + 1);
    }
    ++i_;
    switch (tok.kind) {
      case Kind::text:
        if (!util::utf8::is_valid(tok.value)) return std::nullopt;
        return Json(tok.value);
      case Kind::number: return number(tok.value, false);
      case Kind::name:
        if (tok.value == "true") return Json(true);
        if (tok.value == "false") return Json(false);
        if (tok.value == "null") return Json(nullptr);
        return std::nullopt;
      case Kind::punctuation:
        // The sign is already consumed, so t_[i_] is the token after it: "-" and "5" give -5,
        // while "- -5" is refused because a second sign is no number.
        if ((tok.value == "-" || tok.value == "+") && i_ < t_.size() && t_[i_].kind == Kind::number)
          return number(t_[i_++].value, tok.value == "-");
        return std::nullopt;
    }
    return std::nullopt;
  }

 private:
  static std::optional<Json> number(const std::string& text, bool negative) {
    if (text.find_first_of(".eE") == std::string::npos) {
      // A leading zero before more digits is an old octal form in scripts.
      if (text.size() > 1 && text[0] == '0') return std::nullopt;
      long long v = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
      // An integer too large for long long falls through to the double below: 9223372036854775808
      // becomes about 9.22e18.
      if (error == std::errc() && end == text.data() + text.size()) return Json(negative ? -v : v);
    }
    double d = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), d);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(d)) return std::nullopt;
    return Json(negative ? -d : d);
  }

  std::optional<std::string> key() {
    if (i_ >= t_.size()) return std::nullopt;
    const ScriptToken& tok = t_[i_++];
    std::string name;
    if (tok.kind == Kind::name || tok.kind == Kind::text) name = tok.value;
    else if (tok.kind == Kind::number) name = tok.value;  // {1: ...} names the member "1"
    else return std::nullopt;
    // Tested on the token's value, so a quoted key is refused just like a bare one.
    if (name == "__proto__" || name == "constructor" || name == "prototype") return std::nullopt;
    if (!util::utf8::is_valid(name)) return std::nullopt;
    return name;
  }

  std::optional<Json> object(std::size_t depth) {
    ++i_;  // "{"
    Json out = Json::object();
    while (true) {
      if (i_ >= t_.size()) return std::nullopt;
      if (t_[i_].is_punctuation("}")) {
        ++i_;
        return out;
      }
      auto name = key();
      if (!name) return std::nullopt;
      if (i_ >= t_.size() || !t_[i_].is_punctuation(":")) return std::nullopt;  // no shorthand or methods
      ++i_;
      auto member = value(depth);
      if (!member) return std::nullopt;
      out[*name] = std::move(*member);  // a repeated key: the last one wins, as in a script
      // After a comma the loop looks for the closing brace first, which lets {a: 1,} pass; {,}
      // fails in key().
      if (i_ < t_.size() && t_[i_].is_punctuation(",")) {
        ++i_;
      } else if (i_ >= t_.size() || !t_[i_].is_punctuation("}")) {
        return std::nullopt;
      }
    }
  }

  std::optional<Json> array(std::size_t depth) {
    ++i_;  // "["
    Json out = Json::array();
    while (true) {
      if (i_ >= t_.size()) return std::nullopt;
      if (t_[i_].is_punctuation("]")) {
        ++i_;
        return out;
      }
      auto item = value(depth);
      if (!item) return std::nullopt;
      out.push_back(std::move(*item));
      // [1,] passes in the same way, but [1,,2] is refused, since value() meets a comma where an
      // item should start.
      if (i_ < t_.size() && t_[i_].is_punctuation(",")) {
        ++i_;
      } else if (i_ >= t_.size() || !t_[i_].is_punctuation("]")) {
        return std::nullopt;
      }
    }
  }

  const std::vector<ScriptToken>& t_;
  std::size_t& i_;
};

}  // namespace

std::optional<Json> read_plain_literal(const std::vector<ScriptToken>& tokens, std::size_t& at) {
  // Working on a copy leaves the caller's position untouched when the literal is refused.
  std::size_t i = at;
  auto value = LiteralReader(tokens, i).value(0);
  if (value) at = i;
  return value;
}

}  // namespace qv::generation
