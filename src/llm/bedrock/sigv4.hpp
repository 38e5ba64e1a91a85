#pragma once
// AWS Signature Version 4: the canonical request, the string to sign and the signature of one
// HTTP request, on OpenSSL's SHA-256 and HMAC. Paths are encoded once more as the canonical
// form requires for every service but S3, so a path sent with "%3A" is signed as "%253A".
#include <string>
#include <utility>
#include <vector>

namespace qv::llm::bedrock {

struct AwsCredentials {
  std::string access_key_id;
  std::string secret_access_key;
  std::string session_token;  // empty for long-term keys
};

// What is signed: the request as it goes on the wire.
struct SigningInput {
  std::string method;
  std::string path;   // as sent, already percent-encoded where needed ("/" when empty)
  std::string query;  // as sent, without "?"
  std::vector<std::pair<std::string, std::string>> headers;  // every header to sign, Host included
  std::string body;
};

struct Signature {
  std::string canonical_request;
  std::string string_to_sign;
  std::string signature;      // 64 lower-case hex digits
  std::string authorization;  // the Authorization header's value
};

// `amz_date` is the request time as "YYYYMMDDTHHMMSSZ" (the X-Amz-Date header, which the
// caller puts among the headers). The session token is not added here: the caller sends it as
// X-Amz-Security-Token among the signed headers.
Signature sign_v4(const SigningInput& input, const AwsCredentials& credentials, const std::string& region,
                  const std::string& service, const std::string& amz_date);

// The current UTC time as "YYYYMMDDTHHMMSSZ".
std::string amz_date_now();

}  // namespace qv::llm::bedrock
