#include "json/parse.hpp"

#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

namespace qv::json {

std::size_t find_excess_nesting(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > max_depth) return i;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return std::string_view::npos;
}

namespace {

[[noreturn]] void refuse_nesting(std::size_t at) {
  throw nlohmann::detail::parse_error::create(
      101, at + 1, "syntax error - arrays and objects nested deeper than " + std::to_string(MAX_NESTING_DEPTH) + " levels",
      nullptr);
}

void copy_into(const Json& from, Json& to, std::size_t levels_left) {
  if (!from.is_structured()) {
    to = from;
    return;
  }
  if (levels_left == 0) {
    to = from.empty() ? Json(from.type() == nlohmann::json::value_t::array ? Json::array() : Json::object()) : Json("...");
    return;
  }
  if (from.is_array()) {
    to = Json::array();
    for (const auto& item : from) copy_into(item, to.emplace_back(), levels_left - 1);
  } else {
    to = Json::object();
    for (auto it = from.begin(); it != from.end(); ++it) copy_into(it.value(), to[it.key()], levels_left - 1);
  }
}

}  // namespace

Json parse(std::string_view text) {
  if (const auto at = find_excess_nesting(text); at != std::string_view::npos) refuse_nesting(at);
  return Json::parse(text.begin(), text.end());
}

Json parse(std::istream& in) {
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return parse(std::string_view(text));
}

Json parse_or_discarded(std::string_view text) {
  if (find_excess_nesting(text) != std::string_view::npos) return Json(nlohmann::json::value_t::discarded);
  return Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

Json limited_copy(const Json& value, std::size_t max_depth) {
  Json out;
  copy_into(value, out, max_depth);
  return out;
}

}  // namespace qv::json
