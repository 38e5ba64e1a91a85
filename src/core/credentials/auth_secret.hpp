#pragma once
// The deployment's signing key and the administrator's recovery copy, both kept in the
// user-configuration file next to the user's other settings.
//
// The signing key keys the session tokens and, through a digest, the API-key cipher. Every use
// takes it from the configuration store's snapshot of the file, which is checked against the
// file on disk at each use and read again when the file changed: a key written by another
// process is seen by the next request, and an unchanged file is not read and parsed per request.
// It is created under the file's lock, inside the same read-modify-write that checks for it, so
// two first uses at once cannot make two keys.
#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qv::core {

inline constexpr std::array<std::string_view, 3> AUTH_CONFIG_FIELDS{"AUTH_USERNAME", "AUTH_PASSWORD_HASH",
                                                                    "AUTH_SECRET_KEY"};

// The signing key cannot be stored (no USER_CONFIG_PATH); a server error for the caller.
class AuthConfigurationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// 32 secure random bytes as URL-safe base64 without padding (43 characters).
std::string generate_auth_secret();

// The key under AUTH_SECRET_KEY, made and saved when the file has none. Throws
// AuthConfigurationError("USER_CONFIG_PATH is not set") when a key must be made without a file
// path, and the store's errors when the file cannot be written.
std::string get_or_create_auth_secret();

// Writes AUTH_USERNAME (trimmed) and AUTH_PASSWORD_HASH, and a new AUTH_SECRET_KEY when
// `rotate_secret` is set or the file has none. Rotation voids every session token and every
// encrypted API-key copy. Other keys of the file stay as they are.
void persist_admin_credentials(std::string_view username, std::string_view password_hash,
                               bool rotate_secret = false);

struct LegacyAdminCredentials {
  std::optional<std::string> username;       // trimmed, never blank
  std::optional<std::string> password_hash;  // never empty
};
// Both absent without a USER_CONFIG_PATH.
LegacyAdminCredentials get_legacy_admin_credentials();

}  // namespace qv::core
