#include "web/json_body.hpp"

#include <vector>

#include <nlohmann/json.hpp>

#include "json/parse.hpp"
#include "web/http_error.hpp"

namespace qv::web {

namespace {

// Deeper nesting is refused here, as a syntax error at the bracket that opens one level too
// many, before the body becomes a value that records, copies and writers would walk.
const std::string kTooDeep =
    "Arrays and objects nested deeper than " + std::to_string(json::MAX_NESTING_DEPTH) + " levels at";

class Checker {
 public:
  explicit Checker(std::string_view s) : s_(s) {}

  std::optional<JsonSyntaxError> run() {
    std::size_t i = skip_ws(0);
    if (!value(i)) return error_;
    i = skip_ws(i);
    if (i != s_.size()) return fail(i, "Extra data");
    return std::nullopt;
  }

 private:
  // What an open container expects next.
  enum class Frame { ArrayFirst, ArrayNext, ObjectFirst, ObjectNext };

  std::size_t skip_ws(std::size_t i) const {
    while (i < s_.size() && (s_[i] == ' ' || s_[i] == '\t' || s_[i] == '\n' || s_[i] == '\r')) ++i;
    return i;
  }

  std::optional<JsonSyntaxError> fail(std::size_t byte_pos, const char* msg) {
    std::size_t chars = 0;
    for (std::size_t k = 0; k < byte_pos && k < s_.size(); ++k)
      if ((static_cast<unsigned char>(s_[k]) & 0xC0) != 0x80) ++chars;
    error_ = JsonSyntaxError{chars, msg};
    return error_;
  }

  bool starts(std::size_t i, std::string_view word) const {
    return s_.substr(i, word.size()) == word;
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  // Number grammar -?(0|[1-9]\d*)(\.\d+)?([eE][-+]?\d+)?; returns the end or npos.
  std::size_t number(std::size_t i) const {
    std::size_t j = i;
    if (j < s_.size() && s_[j] == '-') ++j;
    if (j >= s_.size() || !is_digit(s_[j])) return std::string_view::npos;
    if (s_[j] == '0') {
      ++j;
    } else {
      while (j < s_.size() && is_digit(s_[j])) ++j;
    }
    if (j + 1 < s_.size() && s_[j] == '.' && is_digit(s_[j + 1])) {
      j += 2;
      while (j < s_.size() && is_digit(s_[j])) ++j;
    }
    if (j < s_.size() && (s_[j] == 'e' || s_[j] == 'E')) {
      std::size_t k = j + 1;
      if (k < s_.size() && (s_[k] == '+' || s_[k] == '-')) ++k;
      if (k < s_.size() && is_digit(s_[k])) {
        while (k < s_.size() && is_digit(s_[k])) ++k;
        j = k;
      }
    }
    return j;
  }

  static bool is_hex(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }

  // i is just past the opening quote; on success i is just past the closing quote.
  bool string(std::size_t& i) {
    std::size_t begin = i - 1;
    while (true) {
      if (i >= s_.size()) return !fail(begin, "Unterminated string starting at");
      unsigned char c = static_cast<unsigned char>(s_[i]);
      if (c == '"') {
        ++i;
        return true;
      }
      if (c < 0x20) return !fail(i, "Invalid control character at");
      if (c != '\\') {
        ++i;
        continue;
      }
      if (i + 1 >= s_.size()) return !fail(begin, "Unterminated string starting at");
      char e = s_[i + 1];
      if (e == 'u') {
        // The reference decoder points at the "u" here, but at the backslash for other escapes.
        if (i + 6 > s_.size()) return !fail(i + 1, "Invalid \\uXXXX escape");
        for (std::size_t k = i + 2; k < i + 6; ++k)
          if (!is_hex(s_[k])) return !fail(i + 1, "Invalid \\uXXXX escape");
        i += 6;
        continue;
      }
      if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' ||
          e == 't') {
        i += 2;
        continue;
      }
      return !fail(i, "Invalid \\escape");
    }
  }

  // A scalar at i, or the opening of a container (pushed onto the stack).
  bool scalar_or_open(std::size_t& i, bool& opened) {
    opened = false;
    if (i >= s_.size()) return !fail(i, "Expecting value");
    char c = s_[i];
    if (c == '"') {
      ++i;
      return string(i);
    }
    if (c == '{' || c == '[') {
      if (stack_.size() >= json::MAX_NESTING_DEPTH) return !fail(i, kTooDeep.c_str());
      stack_.push_back(c == '{' ? Frame::ObjectFirst : Frame::ArrayFirst);
      ++i;
      opened = true;
      return true;
    }
    for (std::string_view word : {"null", "true", "false", "NaN", "Infinity", "-Infinity"}) {
      if (c == word[0] && starts(i, word)) {
        i += word.size();
        return true;
      }
    }
    std::size_t end = number(i);
    if (end == std::string_view::npos) return !fail(i, "Expecting value");
    i = end;
    return true;
  }

  // One complete value starting at i (iterative, so deep nesting cannot exhaust the stack).
  bool value(std::size_t& i) {
    bool opened = false;
    if (!scalar_or_open(i, opened)) return false;
    while (!stack_.empty()) {
      Frame& top = stack_.back();
      i = skip_ws(i);
      switch (top) {
        case Frame::ArrayFirst:
          if (i < s_.size() && s_[i] == ']') {
            ++i;
            stack_.pop_back();
            continue;
          }
          top = Frame::ArrayNext;
          if (!scalar_or_open(i, opened)) return false;
          continue;
        case Frame::ArrayNext:
          if (i < s_.size() && s_[i] == ']') {
            ++i;
            stack_.pop_back();
            continue;
          }
          if (i >= s_.size() || s_[i] != ',') return !fail(i, "Expecting ',' delimiter");
          i = skip_ws(i + 1);
          if (!scalar_or_open(i, opened)) return false;
          continue;
        case Frame::ObjectFirst:
          if (i < s_.size() && s_[i] == '}') {
            ++i;
            stack_.pop_back();
            continue;
          }
          top = Frame::ObjectNext;
          if (!member(i, opened)) return false;
          continue;
        case Frame::ObjectNext:
          if (i < s_.size() && s_[i] == '}') {
            ++i;
            stack_.pop_back();
            continue;
          }
          if (i >= s_.size() || s_[i] != ',') return !fail(i, "Expecting ',' delimiter");
          i = skip_ws(i + 1);
          if (!member(i, opened)) return false;
          continue;
      }
    }
    return true;
  }

  // "key" : value (value may open a container).
  bool member(std::size_t& i, bool& opened) {
    if (i >= s_.size() || s_[i] != '"')
      return !fail(i, "Expecting property name enclosed in double quotes");
    ++i;
    if (!string(i)) return false;
    i = skip_ws(i);
    if (i >= s_.size() || s_[i] != ':') return !fail(i, "Expecting ':' delimiter");
    i = skip_ws(i + 1);
    return scalar_or_open(i, opened);
  }

  std::string_view s_;
  std::vector<Frame> stack_;
  std::optional<JsonSyntaxError> error_;
};

}  // namespace

std::optional<JsonSyntaxError> find_json_syntax_error(std::string_view text) {
  return Checker(text).run();
}

Json parse_json_body(std::string_view body) {
  if (body.empty()) return Json();
  // A byte-order mark is dropped, as a decoder reading raw bytes does.
  if (body.size() >= 3 && body.compare(0, 3, "\xEF\xBB\xBF") == 0) body.remove_prefix(3);
  if (auto err = find_json_syntax_error(body)) raise_json_syntax_error(*err);
  try {
    return json::parse(body);
  } catch (const nlohmann::json::exception&) {
    // Well-formed text the parser still refuses: bytes that are not UTF-8, lone surrogates,
    // NaN/Infinity literals.
    raise_unparsable_json_body();
  }
}

void raise_json_syntax_error(const JsonSyntaxError& error) {
  Json entry = Json::object();
  entry["type"] = "json_invalid";
  entry["loc"] = Json::array({"body", error.position});
  entry["msg"] = "JSON decode error";
  entry["input"] = Json::object();
  entry["ctx"] = Json{{"error", error.message}};
  throw RequestValidationError(Json::array({std::move(entry)}));
}

void raise_unparsable_json_body() { throw HttpError(400, "There was an error parsing the body"); }

}  // namespace qv::web
