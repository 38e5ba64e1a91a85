/*
 * Reads JSON out of text that may have prose or a code fence around it, and compares or tidies
 * argument values. jsonish_candidates lists the stretches of text worth trying, loads_jsonish
 * returns the first that parses, and the object readers turn failure into an empty optional.
 * Nothing here keeps state between calls or changes its input.
 */
#include "chat/tools/tool_json_reading.hpp"

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include "chat/tool_args/json_text_argument.hpp"
#include "json/writers.hpp"
#include "records/record.hpp"
#include "util/regex.hpp"
#include "util/utf8.hpp"

namespace qv::chat {

namespace {

// Skips empty and repeated texts, so bare JSON such as {"a":1} is parsed once although the bracket
// search finds it again.
void add_candidate(std::vector<std::string>& out, std::string text) {
  if (text.empty()) return;
  if (std::find(out.begin(), out.end(), text) != out.end()) return;
  out.push_back(std::move(text));
}

// The body of the first fence only, as the match is lazy. json stands before js in the pattern;
// the other way round, "json" would match as js and leave "on" in the body.
std::optional<std::string> fenced_body(std::string_view text) {
  const auto& fence = util::cached_regex(R"(```(?:javascript|json|js)?(.*?)```)", util::REGEX_IGNORECASE | util::REGEX_DOTALL);
  auto m = fence.search(text);
  if (!m || !m->groups[1]) return std::nullopt;
  return util::utf8::strip(*m->groups[1]);
}

std::optional<std::string> bracketed(std::string_view text, char open, char close) {
  const size_t first = text.find(open);
  const size_t last = text.rfind(close);
  // The last test covers a closing bracket that comes before the opening one, as in "} {".
  if (first == std::string_view::npos || last == std::string_view::npos || last <= first) return std::nullopt;
  return std::string(text.substr(first, last - first + 1));
}

// Keys in sorted order at every level, so two objects compare by content alone.
Json sorted_copy(const Json& value) {
  if (value.is_object()) {
    std::map<std::string, const Json*> keys;
    for (auto it = value.begin(); it != value.end(); ++it) keys.emplace(it.key(), &it.value());
    Json out = Json::object();
    for (const auto& [key, item] : keys) out[key] = sorted_copy(*item);
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(sorted_copy(item));
    return out;
  }
  return value;
}

bool is_null_text(const Json& value) {
  return value.is_string() && util::utf8::ascii_lower(util::utf8::strip(value.get<std::string>())) == "null";
}

}  // namespace

// Order decides which reading wins: whole text, fence, object, list. For x [{"a":1}] the object
// {"a":1} is tried before the list around it.
std::vector<std::string> jsonish_candidates(std::string_view text) {
  std::vector<std::string> out;
  const std::string trimmed = util::utf8::strip(text);
  add_candidate(out, trimmed);
  if (auto body = fenced_body(trimmed)) add_candidate(out, *body);
  if (auto object = bracketed(trimmed, '{', '}')) add_candidate(out, *object);
  if (auto list = bracketed(trimmed, '[', ']')) add_candidate(out, *list);
  return out;
}

Json loads_jsonish(std::string_view text) {
  const auto candidates = jsonish_candidates(text);
  if (candidates.empty()) throw records::ValueError("JSON value is empty.");
  std::optional<records::ValueError> last;
  for (const auto& candidate : candidates) {
    try {
      return read_json_text_argument(candidate);
    } catch (const records::ValueError& e) {
      last = e;
    }
  }
  // There was at least one candidate and none returned, so last is set; the error reported is that
  // of the final candidate.
  throw *last;
}

// The first readable candidate settles it: [{"a":1}] reads as a list, so the result is empty and
// the inner object is not tried.
std::optional<Json> loads_jsonish_object(std::string_view text) {
  try {
    Json value = loads_jsonish(text);
    if (value.is_object()) return value;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

std::optional<Json> parse_json_object_field(const Json& value) {
  if (value.is_object()) return value;
  if (value.is_string() && !util::utf8::is_blank(value.get<std::string>()))
    return loads_jsonish_object(value.get<std::string>());
  return std::nullopt;
}

std::string canonical_json_text(const Json& value) { return json::dumps_spaced(value, false); }

// Key order is ignored at every depth, but the order of list items counts.
bool args_equivalent(const Json& a, const Json& b) {
  return json::dumps_spaced(sorted_copy(a), false) == json::dumps_spaced(sorted_copy(b), false);
}

// Works at every depth on values, not keys: {"a":" NULL "} becomes {"a":null}.
Json null_texts_to_null(const Json& value) {
  if (is_null_text(value)) return nullptr;
  if (value.is_object()) {
    Json out = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = null_texts_to_null(it.value());
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(null_texts_to_null(item));
    return out;
  }
  return value;
}

}  // namespace qv::chat
