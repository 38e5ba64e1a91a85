/*
 * Renews an access token by posting the refresh token as a form and checking the answer before any
 * of it is used. The form is built by form_encode, and the answer must have a success status, both
 * tokens and a numeric lifetime. The lifetime is turned into an absolute time in milliseconds, and
 * each failure is returned as a reason instead of being thrown.
 */
#include "ai/chatgpt_auth/token_refresh.hpp"

#include <chrono>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/net/http_client.hpp"
#include "json/json_fwd.hpp"
#include "util/utf8.hpp"
#include "web/url_decode.hpp"

namespace qv::ai::chatgpt_auth {

namespace {

// Names and values are encoded separately, before the separators are added, so that a "&" or "="
// inside a token cannot split the field. The pairs a, 1 and b, 2 give "a=1&b=2".
std::string form_encode(std::initializer_list<std::pair<std::string_view, std::string_view>> fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    out += web::percent_encode(name, "");
    out += '=';
    out += web::percent_encode(value, "");
  }
  return out;
}

long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool non_empty_text(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
}

// Gives field names only, since the values may be tokens; anything but an object gives an empty
// text.
std::string key_list(const Json& answer) {
  std::string out;
  if (!answer.is_object()) return out;
  for (const auto& [key, value] : answer.items()) {
    if (!out.empty()) out += ", ";
    out += key;
  }
  return out;
}

}  // namespace

std::string auth_server_base_url() { return core::net::service_base_url("CHATGPT_AUTH", "https://auth.openai.com"); }

std::string token_endpoint() { return auth_server_base_url() + "/oauth/token"; }

TokenResult refresh_access_token(std::string_view refresh_token) {
  try {
    core::net::HttpRequest request;
    request.method = "POST";
    request.url = token_endpoint();
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
    request.body = form_encode({{"grant_type", "refresh_token"}, {"refresh_token", refresh_token}, {"client_id", CLIENT_ID}});
    request.timeout = std::chrono::seconds(30);
    const auto response = core::net::http_request(request);
    if (response.status < 200 || response.status >= 300)
      return TokenFailure{"HTTP " + std::to_string(response.status) + ": " + util::utf8::prefix(response.body, 200)};
    const Json answer = Json::parse(response.body);
    // The placeholder end() is never compared for an answer that is not an object, because the
    // is_object test below short-circuits.
    const auto expires_in = answer.is_object() ? answer.find("expires_in") : answer.end();
    if (!answer.is_object() || !non_empty_text(answer, "access_token") || !non_empty_text(answer, "refresh_token") ||
        expires_in == answer.end() || !expires_in->is_number())
      return TokenFailure{"Token refresh response missing fields: " + key_list(answer)};
    const double seconds = expires_in->get<double>();
    // This range check must stay ahead of the cast, which is undefined for NaN and for values
    // beyond long long.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e12) return TokenFailure{"Token refresh response missing fields: " + key_list(answer)};
    TokenSuccess success;
    success.access = answer["access_token"].get<std::string>();
    success.refresh = answer["refresh_token"].get<std::string>();
    // Fractions are dropped before scaling: 10.7 seconds adds 10000 ms to the current time.
    success.expires = now_ms() + static_cast<long long>(std::trunc(seconds)) * 1000;
    return success;
  } catch (const std::exception& e) {
    return TokenFailure{e.what()};
  }
}

}  // namespace qv::ai::chatgpt_auth
