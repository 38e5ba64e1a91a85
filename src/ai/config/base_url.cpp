/*
 * Decides by plain text checks whether a server URL still needs its version suffix.
 */
#include "ai/config/base_url.hpp"

#include "ai/config/setting_text.hpp"

namespace qv::ai::config {

std::string normalize_openai_compatible_base_url(std::string_view url) {
  std::string out = trim_blanks(url);
  while (!out.empty() && out.back() == '/') out.pop_back();
  if (out.empty()) return out;
  if (out.ends_with("/v1")) return out;
  // Without a "?" the whole text is searched: a path "/v1/proxy" is kept, "/api" becomes
  // "/api/v1".
  const std::string_view before_query = std::string_view(out).substr(0, out.find('?'));
  if (before_query.find("/v1") != std::string_view::npos) return out;
  return out + "/v1";
}

}  // namespace qv::ai::config
