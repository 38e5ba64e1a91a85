/*
 * Tells the records layer how each sign-in and administration record looks: field names, limits,
 * defaults and schema extras. The two check functions get the value by reference, so a check may
 * refuse it by throwing or rewrite it in place. Field rules shared by several records live in the
 * two templates, which the describe methods call at the place where those fields belong.
 * serialize_user stands apart and fills a PublicUser from plain values.
 */
#include "core/credentials/auth_records.hpp"

#include "core/ids/uuid_text.hpp"
#include "util/utf8.hpp"

namespace qv::core {
namespace {

// The schema shows the rule as a pattern; the check enforces it for all of Unicode's white space
// (no-break space, ideographic space, ...) with the error a pattern mismatch gives. (It is not
// run as a regex: PCRE2 10.42's JIT mis-matches \S on non-ASCII text in invalid-UTF mode.)
constexpr const char* NO_WHITESPACE = "^\\S+$";

// decode moves i past the character it read, so the loop has no step of its own. An empty text
// passes here and is left to the length limit.
void no_whitespace(std::string& value) {
  size_t i = 0;
  while (i < value.size()) {
    if (util::utf8::is_space(util::utf8::decode(value, i)))
      throw records::CustomError("string_pattern_mismatch", std::string("String should match pattern '") +
                                                                NO_WHITESPACE + "'",
                                 Json{{"pattern", NO_WHITESPACE}});
  }
}

// Puts the canonical spelling in place of the given one, so code after validation compares and
// stores a single form of each id.
void uuid_value(std::string& value) {
  auto canonical = parse_uuid(value);
  if (!canonical) throw records::CustomError("uuid_parsing", "Input should be a valid UUID");
  value = *canonical;
}

Json format(const char* f) { return Json{{"format", f}}; }

// A template because the request records share no base class; any T with a username text member
// fits.
template <class T>
void username_field(records::Describe<T>& d) {
  d.field("username", &T::username)
      .min_length(3)
      .max_length(128)
      .check(no_whitespace)
      .schema_extra(Json{{"pattern", NO_WHITESPACE}});
}

// The value type is spelled out because &T::id is a pointer to a member of ApiKeyPublic even when
// T is ApiKeyCreated, which inherits the field. It has to convert to a member pointer of T, and
// deduction would see two classes.
template <class T>
void api_key_public_fields(records::Describe<T>& d) {
  d.template field<std::string>("id", &T::id);
  d.template field<std::string>("user_id", &T::user_id).schema_extra(format("uuid"));
  d.template field<std::string>("created_by_id", &T::created_by_id).schema_extra(format("uuid"));
  d.template field<std::string>("label", &T::label);
  d.template field<std::string>("created_at", &T::created_at).schema_extra(format("date-time"));
  d.template field<std::string>("expires_at", &T::expires_at).schema_extra(format("date-time"));
  d.template field<std::optional<std::string>>("last_used_at", &T::last_used_at).default_null();
  d.template field<std::optional<std::string>>("revoked_at", &T::revoked_at).default_null();
}

}  // namespace

void AuthCredentialsRequest::describe(records::Describe<AuthCredentialsRequest>& d) {
  d.name("AuthCredentialsRequest");
  username_field(d);
  d.field("password", &AuthCredentialsRequest::password).min_length(8).max_length(128);
}

void LoginCredentialsRequest::describe(records::Describe<LoginCredentialsRequest>& d) {
  d.name("LoginCredentialsRequest");
  username_field(d);
  // The lower limit is 6 here but 8 where a password is set: one of 7 characters can be tried at
  // sign-in but not chosen for a new user.
  d.field("password", &LoginCredentialsRequest::password).min_length(6).max_length(128);
}

void AdminCreateUserRequest::describe(records::Describe<AdminCreateUserRequest>& d) {
  d.name("AdminCreateUserRequest");
  username_field(d);
  d.field("password", &AdminCreateUserRequest::password).min_length(8).max_length(128);
}

void AdminResetPasswordRequest::describe(records::Describe<AdminResetPasswordRequest>& d) {
  d.name("AdminResetPasswordRequest");
  d.field("password", &AdminResetPasswordRequest::password).min_length(8).max_length(128);
}

void AdminCreateApiKeyRequest::describe(records::Describe<AdminCreateApiKeyRequest>& d) {
  d.name("AdminCreateApiKeyRequest");
  d.field("user_id", &AdminCreateApiKeyRequest::user_id).check(uuid_value).schema_extra(format("uuid"));
  d.field("label", &AdminCreateApiKeyRequest::label).default_value("API client").min_length(1).max_length(120);
  // The bounds match those of prepare_api_key, so an accepted request does not run into
  // ApiKeyExpiryError; change both together.
  d.field("expiry_days", &AdminCreateApiKeyRequest::expiry_days).default_value(90).ge(1).le(365);
}

void PublicUser::describe(records::Describe<PublicUser>& d) {
  d.name("PublicUser");
  d.field("id", &PublicUser::id).schema_extra(format("uuid"));
  d.field("username", &PublicUser::username);
  d.field("role", &PublicUser::role);
  d.field("created_at", &PublicUser::created_at).default_null();
}

void ApiKeyPublic::describe(records::Describe<ApiKeyPublic>& d) {
  d.name("ApiKeyPublic");
  api_key_public_fields(d);
}

void ApiKeyCreated::describe(records::Describe<ApiKeyCreated>& d) {
  d.name("ApiKeyCreated");
  api_key_public_fields(d);
  // Only this record and ApiKeyToken carry the key text; ApiKeyPublic has no such member.
  d.field("token", &ApiKeyCreated::token);
}

void ApiKeyToken::describe(records::Describe<ApiKeyToken>& d) {
  d.name("ApiKeyToken");
  d.field("id", &ApiKeyToken::id);
  d.field("token", &ApiKeyToken::token);
}

PublicUser serialize_user(std::string_view id, std::string_view username, bool is_superuser,
                          const std::optional<db::Timestamp>& created_at) {
  PublicUser out;
  out.id = std::string(id);
  out.username = std::string(username);
  out.role = is_superuser ? "admin" : "user";
  if (created_at) out.created_at = db::format_iso_timestamp(*created_at);
  return out;
}

}  // namespace qv::core
