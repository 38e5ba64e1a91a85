#pragma once
// Reading what a user pastes when the browser could not reach the loopback listener: the
// whole redirect URL, "code#state", a query string "code=...&state=...", or a bare code.
#include <optional>
#include <string>
#include <string_view>

namespace qv::ai::chatgpt_auth {

struct AuthorizationInput {
  std::optional<std::string> code;
  std::optional<std::string> state;
};

// Trimmed first; empty text gives nothing. An http(s) URL gives the first `code` and `state`
// of its query; otherwise a "#" splits code from state; otherwise text with "code=" is read as
// a query string; otherwise the whole text is the code.
AuthorizationInput parse_authorization_input(std::string_view raw);

}  // namespace qv::ai::chatgpt_auth
