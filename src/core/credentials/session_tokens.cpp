#include "core/credentials/session_tokens.hpp"

#include <array>
#include <chrono>
#include <climits>
#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>

#include "core/credentials/auth_secret.hpp"
#include "core/ids/uuid_text.hpp"
#include "json/json_fwd.hpp"
#include "util/crypto.hpp"
#include "json/parse.hpp"

namespace qv::core {
namespace {

namespace crypto = util::crypto;

// Far above any token this server writes; keeps a hostile cookie from costing much.
constexpr size_t MAX_TOKEN_LENGTH = 8192;

long long now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::optional<Json> decode_segment(std::string_view segment) {
  auto raw = crypto::base64url_decode(segment);
  if (!raw) return std::nullopt;
  Json value = qv::json::parse_or_discarded(*raw);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

bool audience_matches(const Json& aud) {
  if (aud.is_string()) return aud.get<std::string>() == SESSION_TOKEN_AUDIENCE;
  if (aud.is_array()) {
    for (const auto& a : aud)
      if (a.is_string() && a.get<std::string>() == SESSION_TOKEN_AUDIENCE) return true;
  }
  return false;
}

// Numeric time claims; booleans are not numbers here.
std::optional<double> time_claim(const Json& payload, const char* name) {
  auto it = payload.find(name);
  if (it == payload.end()) return std::nullopt;
  if (!it->is_number()) return std::nullopt;
  return it->get<double>();
}

// A token this thread has checked, with what the check found. The same token under the same
// key passes the same signature, header and claim checks, so a session's later requests skip
// the MAC and the two JSON parses; the clock is still compared with its expiry at each use, and
// nothing about the account is kept: read_token loads the user row every time, so a raised
// auth_version or a deactivation on any server of the database ends the session at once. Only
// tokens that passed are kept, so a forged one pays the whole check every time.
struct CheckedToken {
  std::string token;
  std::string secret;
  std::string user_id;
  long long auth_version = 0;
  double expires = 0;
  std::optional<double> not_before;
};

constexpr size_t CHECKED_TOKEN_SLOTS = 16;
constexpr size_t MAX_CHECKED_TOKEN_LENGTH = 2048;

CheckedToken& checked_token_slot(std::string_view token) {
  thread_local std::array<CheckedToken, CHECKED_TOKEN_SLOTS> slots;
  return slots[std::hash<std::string_view>{}(token) % CHECKED_TOKEN_SLOTS];
}

// The kept token is compared in constant time: a caller probing with near copies must not learn
// from the timing how much of a live session token it guessed.
bool holds(const CheckedToken& slot, std::string_view token, const std::string& secret) {
  return !slot.token.empty() && crypto::constant_time_equal(slot.token, token) && slot.secret == secret;
}

bool in_time(double expires, const std::optional<double>& not_before, double now) {
  return expires > now && (!not_before || *not_before <= now);
}

}  // namespace

VersionedJWTStrategy::VersionedJWTStrategy(std::string secret, long long lifetime_seconds)
    : secret_(std::move(secret)), lifetime_seconds_(lifetime_seconds) {}

std::string VersionedJWTStrategy::write_token(std::string_view user_id, long long auth_version) const {
  Json header = Json::object();
  header["alg"] = "HS256";
  header["typ"] = "JWT";
  Json payload = Json::object();
  payload["sub"] = std::string(user_id);
  payload["av"] = auth_version;
  payload["aud"] = std::string(SESSION_TOKEN_AUDIENCE);
  payload["exp"] = now_seconds() + lifetime_seconds_;
  const std::string signing_input =
      crypto::base64url_encode(header.dump(), false) + "." + crypto::base64url_encode(payload.dump(), false);
  return signing_input + "." + crypto::base64url_encode(crypto::hmac_sha256(secret_, signing_input), false);
}

std::optional<VersionedJWTStrategy::Claims> VersionedJWTStrategy::verified_claims(std::string_view token) const {
  if (token.empty() || token.size() > MAX_TOKEN_LENGTH) return std::nullopt;
  const double now = static_cast<double>(now_seconds());
  CheckedToken& slot = checked_token_slot(token);
  if (holds(slot, token, secret_)) {
    if (!in_time(slot.expires, slot.not_before, now)) return std::nullopt;
    return Claims{slot.user_id, slot.auth_version};
  }
  const size_t dot1 = token.find('.');
  if (dot1 == std::string_view::npos) return std::nullopt;
  const size_t dot2 = token.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos || token.find('.', dot2 + 1) != std::string_view::npos) return std::nullopt;

  const auto header = decode_segment(token.substr(0, dot1));
  if (!header) return std::nullopt;
  // The algorithm is fixed by the server, never chosen by the token: anything but HS256 (above
  // all "none") is refused before the signature is looked at. Unknown critical extensions too.
  auto alg = header->find("alg");
  if (alg == header->end() || !alg->is_string() || alg->get<std::string>() != "HS256") return std::nullopt;
  if (header->contains("crit")) return std::nullopt;

  const auto signature = crypto::base64url_decode(token.substr(dot2 + 1));
  if (!signature) return std::nullopt;
  const std::string expected = crypto::hmac_sha256(secret_, token.substr(0, dot2));
  if (!crypto::constant_time_equal(expected, *signature)) return std::nullopt;

  const auto payload = decode_segment(token.substr(dot1 + 1, dot2 - dot1 - 1));
  if (!payload) return std::nullopt;
  auto aud = payload->find("aud");
  if (aud == payload->end() || !audience_matches(*aud)) return std::nullopt;
  // A token without an expiry would live for ever; this server never writes one.
  const auto exp = time_claim(*payload, "exp");
  if (!exp || !std::isfinite(*exp)) return std::nullopt;
  std::optional<double> nbf;
  if (payload->contains("nbf")) {
    nbf = time_claim(*payload, "nbf");
    if (!nbf) return std::nullopt;
  }
  if (!in_time(*exp, nbf, now)) return std::nullopt;

  auto sub = payload->find("sub");
  auto av = payload->find("av");
  if (sub == payload->end() || !sub->is_string()) return std::nullopt;
  if (av == payload->end() || !av->is_number_integer()) return std::nullopt;
  auto user_id = parse_uuid(sub->get<std::string>());
  if (!user_id) return std::nullopt;
  if (av->is_number_unsigned() && av->get<unsigned long long>() > static_cast<unsigned long long>(LLONG_MAX))
    return std::nullopt;
  Claims claims{std::move(*user_id), av->get<long long>()};
  if (token.size() <= MAX_CHECKED_TOKEN_LENGTH)
    slot = CheckedToken{std::string(token), secret_, claims.user_id, claims.auth_version, *exp, nbf};
  return claims;
}

VersionedJWTStrategy get_jwt_strategy(long long lifetime_seconds) {
  return VersionedJWTStrategy(get_or_create_auth_secret(), lifetime_seconds);
}

}  // namespace qv::core
