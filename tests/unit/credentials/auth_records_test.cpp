/*
 * Checks the limits that the account and API key request records put on their input, and the JSON
 * their responses turn into. Inputs go through the generic record parser, and a test compares only
 * the type of the first error, with an empty string meaning that parsing succeeded. The same
 * bodies are fed to several record types, which shows where sign-up and login rules part.
 */
#include "core/credentials/auth_records.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace qv::core {
namespace {

// The error type of the first entry, or "" when the input parses.
template <class T>
std::string first_error(const Json& input) {
  try {
    records::parse<T>(input);
    return "";
  } catch (const records::ValidationError& e) {
    // A validation error without entries becomes "?", which matches no expected value, so it
    // cannot pass for a success.
    return e.errors().empty() ? "?" : e.errors().front().type;
  }
}

TEST(AuthRecords, CredentialLimits) {
  struct Case {
    std::string username, password;
    std::string sign_up, login;  // expected first error of each record
  };
  // User names take 3 to 128 characters and no white space, including the no-break space and the
  // ideographic space. Passwords end at 128 everywhere but start at 8 for sign-up and at 6 for
  // login, so "123456" may still log in though it could not be chosen today.
  const Case cases[] = {
      {"abc", "12345678", "", ""},
      {"ab", "12345678", "string_too_short", "string_too_short"},
      {std::string(128, 'u'), std::string(128, 'p'), "", ""},
      {std::string(129, 'u'), "12345678", "string_too_long", "string_too_long"},
      {"äöü", "12345678", "", ""},  // characters, not bytes
      {"an admin", "12345678", "string_pattern_mismatch", "string_pattern_mismatch"},
      {"admin\t", "12345678", "string_pattern_mismatch", "string_pattern_mismatch"},
      {"no\u00a0break", "12345678", "string_pattern_mismatch", "string_pattern_mismatch"},
      {"ideo\u3000space", "12345678", "string_pattern_mismatch", "string_pattern_mismatch"},
      {"abc", "123456", "string_too_short", ""},
      {"abc", "12345", "string_too_short", "string_too_short"},
      {"abc", std::string(129, 'p'), "string_too_long", "string_too_long"},
  };
  for (const auto& c : cases) {
    const Json body = {{"username", c.username}, {"password", c.password}};
    EXPECT_EQ(first_error<AuthCredentialsRequest>(body), c.sign_up) << body.dump();
    EXPECT_EQ(first_error<AdminCreateUserRequest>(body), c.sign_up) << body.dump();
    EXPECT_EQ(first_error<LoginCredentialsRequest>(body), c.login) << body.dump();
  }
  // Seven characters are one too few: a reset sets a new password, so the sign-up minimum applies
  // and not the one for login.
  EXPECT_EQ(first_error<AdminResetPasswordRequest>({{"password", "1234567"}}), "string_too_short");
  EXPECT_EQ(first_error<AdminResetPasswordRequest>(Json::object()), "missing");
}

TEST(AuthRecords, ApiKeyRequestDefaultsAndLimits) {
  // The id is given in upper case without hyphens and must come out in the canonical form. The
  // other two fields are left out to show their defaults.
  const auto r = records::parse<AdminCreateApiKeyRequest>({{"user_id", "6F09207F7FABFD6BFF10E56BC6186DCC"}});
  EXPECT_EQ(r.user_id, "6f1c2a9e-3b7d-4c55-9a21-0d8e4f6b7a10");
  EXPECT_EQ(r.label, "API client");
  EXPECT_EQ(r.expiry_days, 90);
  const Json base = {{"user_id", r.user_id}};
  // Puts a single field into an otherwise valid body, so the first error can only come from that
  // field.
  auto with = [&](const char* k, Json v) {
    Json j = base;
    j[k] = std::move(v);
    return first_error<AdminCreateApiKeyRequest>(j);
  };
  EXPECT_EQ(with("expiry_days", 0), "greater_than_equal");
  EXPECT_EQ(with("expiry_days", 366), "less_than_equal");
  EXPECT_EQ(with("expiry_days", 365), "");
  EXPECT_EQ(with("label", ""), "string_too_short");
  EXPECT_EQ(with("label", std::string(121, 'l')), "string_too_long");
  EXPECT_EQ(with("user_id", "not-a-uuid"), "uuid_parsing");
  const Json schema = records::json_schema<AdminCreateApiKeyRequest>();
  EXPECT_EQ(schema["properties"]["expiry_days"]["default"], 90);
  EXPECT_EQ(schema["properties"]["user_id"]["format"], "uuid");
}

TEST(AuthRecords, ResponseForms) {
  // Midnight on 1 March 2024 plus 12 hours, which must be written as 2024-03-01T12:00:00Z, with no
  // fraction and with Z for UTC.
  const auto t = db::Timestamp(std::chrono::sys_days(std::chrono::year(2024) / 3 / 1)) + std::chrono::hours(12);
  EXPECT_EQ(records::dump(serialize_user("u-1", "root", true, t)),
            (Json{{"id", "u-1"}, {"username", "root"}, {"role", "admin"}, {"created_at", "2024-03-01T12:00:00Z"}}));
  // The admin flag is turned into a role name, and a missing creation time stays in the output as
  // null instead of being dropped.
  EXPECT_EQ(records::dump(serialize_user("u-2", "ann", false, std::nullopt))["role"], "user");
  EXPECT_TRUE(records::dump(serialize_user("u-2", "ann", false, std::nullopt))["created_at"].is_null());

  ApiKeyCreated created;
  created.id = "0123456789abcdef";
  created.label = "API client";
  created.token = "sk-quorvalen-0123456789abcdef.s";
  // Collecting the names in an array makes the comparison depend on their order. The token comes
  // last, after the fields that describe the key.
  Json keys = Json::array();
  const Json dumped = records::dump(created);
  for (const auto& [k, v] : dumped.items()) keys.push_back(k);
  EXPECT_EQ(keys, (Json{"id", "user_id", "created_by_id", "label", "created_at", "expires_at", "last_used_at",
                        "revoked_at", "token"}));
  EXPECT_EQ(records::dump(ApiKeyToken{"i", "t"}), (Json{{"id", "i"}, {"token", "t"}}));
}

}  // namespace
}  // namespace qv::core
