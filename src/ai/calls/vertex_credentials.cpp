/*
 * Builds a function that hands out bearer tokens for Google Cloud. vertex_access_token_source
 * reads and checks the credentials file at once, so setup mistakes surface before any token is
 * asked for. The returned function calls fetch_token on first use, which posts the form from
 * token_request_body: a refresh token for an authorized user, or a JWT signed by rs256 for a
 * service account. The token is then kept in a cache shared by all copies of the function.
 */
#include "ai/calls/vertex_credentials.hpp"
#include "util/concat.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/net/http_client.hpp"
#include "core/settings/settings.hpp"
#include "json/json_fwd.hpp"
#include "json/writers.hpp"
#include "llm/llm_error.hpp"
#include "llm/provider_errors.hpp"
#include "util/crypto.hpp"
#include "web/http_error.hpp"
#include "web/url_decode.hpp"
#include "json/parse.hpp"

namespace qv::ai::calls {

namespace {

constexpr const char* DEFAULT_TOKEN_URI = "https://oauth2.googleapis.com/token";
constexpr const char* CLOUD_PLATFORM_SCOPE = "https://www.googleapis.com/auth/cloud-platform";

// The hint is appended straight after `why`, so `why` has to be a whole sentence with its full
// stop.
[[noreturn]] void not_configured(const std::string& why) {
  throw web::HttpError(400, "Vertex AI credentials are missing: " + why +
                                " Set GOOGLE_APPLICATION_CREDENTIALS to a service-account or authorized-user key file, "
                                "or use VERTEX_API_KEY instead of VERTEX_PROJECT.");
}

// A missing key and a value that is not a string both read as "", so callers need only one test
// for empty.
std::string text_field(const Json& json, const char* key) {
  auto it = json.find(key);
  return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Keys and values are both encoded, so a "&" or "=" inside a secret cannot split a pair. The
// fields a=1 and b=2 come out as "a=1&b=2".
std::string form(std::initializer_list<std::pair<std::string_view, std::string>> fields) {
  std::string out;
  for (const auto& [k, v] : fields)
    out += util::concat(out.empty() ? "" : "&", web::form_urlencode(k), "=", web::form_urlencode(v));
  return out;
}

// An RS256 signature of `data` with a PEM private key; none when the key cannot be read.
std::optional<std::string> rs256(const std::string& pem, const std::string& data) {
  // The BIO reads directly from the string's memory without copying it, so `pem` must stay alive
  // and unchanged while the BIO is in use.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  if (!bio) return std::nullopt;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  if (!key) return std::nullopt;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  size_t length = 0;
  // With a null output buffer EVP_DigestSign only reports the largest size the signature can take;
  // the call further down writes the signature itself.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
    return std::nullopt;
  std::string signature(length, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
    return std::nullopt;
  // The reported size was an upper bound, and the second call has set `length` to the bytes really
  // written. A 2048-bit RSA key gives 256.
  signature.resize(length);
  return signature;
}

// The body of the token request for one credentials file.
std::string token_request_body(const Json& credentials) {
  const std::string type = text_field(credentials, "type");
  if (type == "authorized_user")
    return form({{"grant_type", "refresh_token"},
                 {"client_id", text_field(credentials, "client_id")},
                 {"client_secret", text_field(credentials, "client_secret")},
                 {"refresh_token", text_field(credentials, "refresh_token")}});
  // The system clock is needed because iat and exp are Unix times that the server compares with
  // its own clock. An iat of 1700000000 gives an exp of 1700003600, one hour later.
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const Json header{{"alg", "RS256"}, {"typ", "JWT"}};
  const Json claims{{"iss", text_field(credentials, "client_email")},
                    {"scope", CLOUD_PLATFORM_SCOPE},
                    {"aud", text_field(credentials, "token_uri").empty() ? DEFAULT_TOKEN_URI : text_field(credentials, "token_uri")},
                    {"iat", now},
                    {"exp", now + 3600}};
  // The signature covers these exact characters, so the assertion below reuses this string;
  // writing the JSON out again could change its bytes and invalidate the signature.
  const std::string signing_input = util::crypto::base64url_encode(json::dumps_compact(header, false), false) + "." +
                                    util::crypto::base64url_encode(json::dumps_compact(claims, false), false);
  const auto signature = rs256(text_field(credentials, "private_key"), signing_input);
  // A file without a private_key also ends here, since the empty text holds no PEM key.
  if (!signature) throw llm::LlmError(401, "The service-account key in the Google Cloud credentials file cannot be read");
  return form({{"grant_type", "urn:ietf:params:oauth:grant-type:jwt-bearer"},
               {"assertion", signing_input + "." + util::crypto::base64url_encode(*signature, false)}});
}

std::string fetch_token(const Json& credentials) {
  core::net::HttpRequest http;
  http.method = "POST";
  const std::string token_uri = text_field(credentials, "token_uri");
  http.url = token_uri.empty() ? DEFAULT_TOKEN_URI : token_uri;
  http.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
  http.body = token_request_body(credentials);
  http.timeout = std::chrono::seconds(30);
  core::net::HttpResponse response;
  try {
    response = core::net::http_request(http);
  } catch (const core::net::HttpClientError& error) {
    throw llm::error_from_transport(error);
  }
  // The message carries the status alone and leaves out the answer's body.
  if (response.status < 200 || response.status >= 300)
    throw llm::LlmError(static_cast<int>(response.status), "Google Cloud refused the Vertex AI credentials (HTTP " +
                                                               std::to_string(response.status) + ")");
  const Json answer = qv::json::parse_or_discarded(response.body);
  // A body that is not a JSON object is treated like one without a token, so both end in the same
  // error.
  const std::string token = answer.is_object() ? text_field(answer, "access_token") : std::string();
  if (token.empty()) throw llm::unreadable_answer("the token answer holds no access token");
  return token;
}

}  // namespace

std::function<std::string()> vertex_access_token_source() {
  const auto path = core::settings::get("GOOGLE_APPLICATION_CREDENTIALS");
  if (!path || path->empty()) not_configured("no credentials file is configured.");
  std::ifstream file(*path);
  if (!file) not_configured("the credentials file cannot be read.");
  std::stringstream text;
  text << file.rdbuf();
  Json credentials = qv::json::parse_or_discarded(text.str());
  // A file that is not a JSON object gives an empty type and is rejected by the same test as an
  // unknown type.
  const std::string type = credentials.is_object() ? text_field(credentials, "type") : std::string();
  if (type != "service_account" && type != "authorized_user")
    not_configured("the credentials file is neither a service-account nor an authorized-user key.");

  // std::function requires a copyable callable and a mutex cannot be copied, so the cache sits
  // behind a shared_ptr.
  struct Cache {
    std::mutex mutex;
    std::string token;
  };
  auto cache = std::make_shared<Cache>();
  return [credentials = std::move(credentials), cache] {
    // Held during the fetch as well, so callers that arrive together wait for one exchange and
    // share its token. If the fetch throws, the token stays empty and the next call tries again.
    std::lock_guard lock(cache->mutex);
    if (cache->token.empty()) cache->token = fetch_token(credentials);
    return cache->token;
  };
}

}  // namespace qv::ai::calls
