#pragma once
// Request and response records of the sign-in and administration routes.
//
// Limits count characters (code points). User names may hold no white space anywhere (Unicode
// white space included). Date-times in responses are ISO 8601 texts (db::format_iso_timestamp).
#include <optional>
#include <string>

#include "core/db/timestamp.hpp"
#include "records/record.hpp"

namespace qv::core {

struct AuthCredentialsRequest {
  std::string username;  // 3..128, no white space
  std::string password;  // 8..128
  static void describe(records::Describe<AuthCredentialsRequest>& d);
};

struct LoginCredentialsRequest {
  std::string username;  // 3..128, no white space
  std::string password;  // 6..128
  static void describe(records::Describe<LoginCredentialsRequest>& d);
};

struct AdminCreateUserRequest {
  std::string username;
  std::string password;
  static void describe(records::Describe<AdminCreateUserRequest>& d);
};

struct AdminResetPasswordRequest {
  std::string password;  // 8..128
  static void describe(records::Describe<AdminResetPasswordRequest>& d);
};

struct AdminCreateApiKeyRequest {
  std::string user_id;              // hyphenated lower-case UUID
  std::string label = "API client";  // 1..120
  long long expiry_days = 90;       // 1..365
  static void describe(records::Describe<AdminCreateApiKeyRequest>& d);
};

struct PublicUser {
  std::string id;
  std::string username;
  std::string role;  // "admin" or "user"
  std::optional<std::string> created_at;
  static void describe(records::Describe<PublicUser>& d);
};

struct ApiKeyPublic {
  std::string id;
  std::string user_id;
  std::string created_by_id;
  std::string label;
  std::string created_at;
  std::string expires_at;
  std::optional<std::string> last_used_at;
  std::optional<std::string> revoked_at;
  static void describe(records::Describe<ApiKeyPublic>& d);
};

struct ApiKeyCreated : ApiKeyPublic {
  std::string token;  // the full key text, shown only here and in a reveal
  static void describe(records::Describe<ApiKeyCreated>& d);
};

struct ApiKeyToken {
  std::string id;
  std::string token;
  static void describe(records::Describe<ApiKeyToken>& d);
};

// The public form of a user: {"id", "username", "role": "admin" | "user", "created_at": ISO or null}.
PublicUser serialize_user(std::string_view id, std::string_view username, bool is_superuser,
                          const std::optional<db::Timestamp>& created_at);

}  // namespace qv::core
