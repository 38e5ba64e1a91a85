#pragma once
// The two pages the loopback listener answers the browser with.
#include <string_view>

namespace qv::ai::chatgpt_auth {

// The sign-in reached the listener with the right state.
extern const std::string_view SUCCESS_HTML;
// The callback's state did not match: the page reloads itself after 2.5 s.
extern const std::string_view STATE_MISMATCH_HTML;

}  // namespace qv::ai::chatgpt_auth
