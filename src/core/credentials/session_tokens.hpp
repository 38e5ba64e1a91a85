#pragma once
// Session tokens: JSON Web Tokens signed with HS256 under the signing key, carried in the
// session cookie.
//
// Claims: `sub` (the user's id), `av` (the user's auth_version at issue), `aud` (one fixed
// audience) and `exp`. Reading checks the signature, the algorithm (only HS256; "none" and every
// other algorithm are refused), the audience and the expiry, and then, through `read_token`, that
// the user exists, is active and still has the same auth_version. `read_token` is the only way
// to turn a token into a user: the claims alone are never handed out, so no caller can skip the
// account checks. Raising a user's auth_version ends all of its sessions; a new signing key ends
// everyone's.
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace qv::core {

inline constexpr std::string_view SESSION_COOKIE_NAME = "quorvalen_session";
inline constexpr long long SESSION_TTL_SECONDS = 2592000;  // 30 days; also the cookie's Max-Age
inline constexpr std::string_view SESSION_TOKEN_AUDIENCE = "quorvalen:auth";

// What a user record needs for a token to name it.
template <class U>
concept SessionUser = requires(const U& u) {
  { u.is_active } -> std::convertible_to<bool>;
  { u.auth_version } -> std::convertible_to<long long>;
};

class VersionedJWTStrategy {
 public:
  explicit VersionedJWTStrategy(std::string secret, long long lifetime_seconds = SESSION_TTL_SECONDS);

  // A token for the user with this id (hyphenated UUID text) and auth_version, expiring
  // `lifetime_seconds` from now.
  std::string write_token(std::string_view user_id, long long auth_version) const;
  template <class U>
    requires requires(const U& u) { { u.id } -> std::convertible_to<std::string_view>; }
  std::string write_token(const U& user) const {
    return write_token(std::string_view(user.id), static_cast<long long>(user.auth_version));
  }

  // The user named by a valid token, or none. `load_user_by_id(id)` receives the id in its
  // hyphenated lower-case form and gives std::optional<User> (none for a missing user); it is
  // called only for a token whose signature, audience, expiry and claims are sound.
  template <class Loader>
  auto read_token(std::optional<std::string_view> token, Loader&& load_user_by_id) const
      -> std::invoke_result_t<Loader, const std::string&>
    requires SessionUser<typename std::invoke_result_t<Loader, const std::string&>::value_type>
  {
    if (!token) return std::nullopt;
    auto claims = verified_claims(*token);
    if (!claims) return std::nullopt;
    auto user = std::forward<Loader>(load_user_by_id)(std::as_const(claims->user_id));
    if (!user || !static_cast<bool>(user->is_active) ||
        static_cast<long long>(user->auth_version) != claims->auth_version)
      return std::nullopt;
    return user;
  }

  long long lifetime_seconds() const { return lifetime_seconds_; }

 private:
  struct Claims {
    std::string user_id;  // hyphenated lower-case UUID
    long long auth_version = 0;
  };
  std::optional<Claims> verified_claims(std::string_view token) const;

  std::string secret_;
  long long lifetime_seconds_;
};

// A strategy keyed with the current signing key (read from the user-configuration file, made
// there on first use; see auth_secret.hpp).
VersionedJWTStrategy get_jwt_strategy(long long lifetime_seconds = SESSION_TTL_SECONDS);

}  // namespace qv::core
