/*
 * Sorts pasted text into an authorization code and an optional state, testing for a URL, then "#",
 * then "code=", and falling back to a bare code. The URL test comes first because a URL may hold
 * the other two marks.
 */
#include "ai/chatgpt_auth/authorization_input.hpp"

#include "util/utf8.hpp"
#include "web/url_decode.hpp"

namespace qv::ai::chatgpt_auth {

namespace {

// Blank values count as absent, as a query parser that drops them would have it.
AuthorizationInput from_query(std::string_view query) {
  AuthorizationInput input;
  for (const auto& [name, value] : web::parse_query(query)) {
    if (value.empty()) continue;
    // The first non-blank value wins: "code=&code=a&code=b" gives "a".
    if (name == "code" && !input.code) input.code = value;
    else if (name == "state" && !input.state) input.state = value;
  }
  return input;
}

std::optional<std::string> non_empty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

AuthorizationInput parse_authorization_input(std::string_view raw) {
  const std::string text = util::utf8::strip(raw);
  if (text.empty()) return {};
  const std::string lower = util::utf8::ascii_lower(text.substr(0, 8));
  if (lower.starts_with("http://") || lower.starts_with("https://")) {
    std::string_view rest = text;
    if (const size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    const size_t question = rest.find('?');
    return question == std::string_view::npos ? AuthorizationInput{} : from_query(rest.substr(question + 1));
  }
  // An empty side counts as absent: "#xyz" gives a state without a code.
  if (const size_t hash = text.find('#'); hash != std::string::npos)
    return {non_empty(text.substr(0, hash)), non_empty(text.substr(hash + 1))};
  if (text.find("code=") != std::string::npos) return from_query(text);
  return {text, std::nullopt};
}

}  // namespace qv::ai::chatgpt_auth
