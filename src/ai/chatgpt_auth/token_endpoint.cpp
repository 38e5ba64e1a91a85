/*
 * Posts a form to the OAuth token endpoint and turns the answer into either a complete token set
 * or a failure with a reason. Both grants build their own form and share post_token_form, which
 * checks the status, then the JSON, then the required fields, and only then fills a TokenSuccess.
 * A caller therefore never gets a success that lacks an access token, a refresh token or an
 * expiry.
 */
#include "ai/chatgpt_auth/token_endpoint.hpp"

#include <chrono>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/net/http_client.hpp"
#include "json/json_fwd.hpp"
#include "util/utf8.hpp"
#include "web/form_fields.hpp"
#include "json/parse.hpp"

namespace qv::ai::chatgpt_auth {

namespace {

bool non_empty_text(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
}

// Lists the names of the fields and never their values, so the text can go into a failure reason
// without carrying a token.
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

std::string auth_server_base_url() { return core::net::service_base_url(core::net::CHATGPT_AUTH_API, "https://auth.openai.com"); }

std::string token_endpoint() { return auth_server_base_url() + "/oauth/token"; }

namespace {

// One call of the token endpoint with a form; `missing` starts the reason for an answer that
// lacks a token or its lifetime.
TokenResult post_token_form(const std::string& form, std::string_view missing, bool keep_id_token) {
  // The try block spans the request and the reading of the answer, so a network exception also
  // becomes a TokenFailure.
  try {
    core::net::HttpRequest request;
    request.method = "POST";
    request.url = token_endpoint();
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
    request.body = form;
    request.timeout = std::chrono::seconds(30);
    const auto response = core::net::http_request(request);
    if (response.status < 200 || response.status >= 300)
      return TokenFailure{"HTTP " + std::to_string(response.status) + ": " + util::utf8::prefix(response.body, 200)};
    const Json answer = qv::json::parse_or_discarded(response.body);
    // The parser's own message would quote the answer, which may hold a token.
    if (answer.is_discarded()) return TokenFailure{"The token endpoint's answer is not JSON"};
    // For an answer that is not an object, end() is a placeholder; the is_object test below comes
    // first and stops it from being used.
    const auto expires_in = answer.is_object() ? answer.find("expires_in") : answer.end();
    const auto missing_fields = [&] { return TokenFailure{std::string(missing) + ": " + key_list(answer)}; };
    if (!answer.is_object() || !non_empty_text(answer, "access_token") || !non_empty_text(answer, "refresh_token") ||
        expires_in == answer.end() || !expires_in->is_number())
      return missing_fields();
    const double seconds = expires_in->get<double>();
    // Casting NaN or a value too large for long long is undefined, so both are refused before the
    // cast. At the limit of 1e12 seconds the product is 1e15 ms, which still fits. Zero and
    // negative lifetimes pass and give an expiry that is already reached.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e12) return missing_fields();
    TokenSuccess success;
    success.access = answer["access_token"].get<std::string>();
    success.refresh = answer["refresh_token"].get<std::string>();
    // The lifetime counts from the moment the answer is processed. A value of 3599.9 is cut to
    // 3599 and adds 3599000 ms.
    success.expires = now_ms() + static_cast<long long>(std::trunc(seconds)) * 1000;
    // An absent identity token is no failure; the field just stays empty.
    if (keep_id_token)
      if (const auto id = answer.find("id_token"); id != answer.end() && id->is_string()) success.id_token = id->get<std::string>();
    return success;
  } catch (const std::exception& e) {
    return TokenFailure{e.what()};
  }
}

}  // namespace

TokenResult exchange_authorization_code(std::string_view code, std::string_view verifier, std::string_view redirect_uri) {
  return post_token_form(web::form_urlencode_fields({{"grant_type", "authorization_code"},
                                      {"client_id", std::string(CLIENT_ID)},
                                      {"code", std::string(code)},
                                      {"code_verifier", std::string(verifier)},
                                      {"redirect_uri", std::string(redirect_uri)}}),
                         "Token response missing fields", true);
}

TokenResult refresh_access_token(std::string_view refresh_token) {
  return post_token_form(web::form_urlencode_fields({{"grant_type", "refresh_token"}, {"refresh_token", std::string(refresh_token)}, {"client_id", std::string(CLIENT_ID)}}),
                         "Token refresh response missing fields", false);
}

// The system clock gives Unix time, so an expiry keeps its meaning across process restarts, which
// a steady clock would not ensure.
long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace qv::ai::chatgpt_auth
