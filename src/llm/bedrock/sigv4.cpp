/*
 * Computes the AWS Signature Version 4 of one request. sign_v4 writes method, path, query, headers
 * and body hash as one canonical text, ties its hash to a time, region and service, and signs that
 * with a key derived from the secret. The helpers bring equivalent spellings to one form, because
 * the service rebuilds the text from what it receives and a single differing byte changes the
 * signature. amz_date_now gives the timestamp in the form sign_v4 expects.
 */
#include "llm/bedrock/sigv4.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>

#include "util/crypto.hpp"
#include "util/utf8.hpp"

namespace qv::llm::bedrock {

namespace crypto = util::crypto;

namespace {

constexpr const char* ALGORITHM = "AWS4-HMAC-SHA256";

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

std::string uri_encode(std::string_view text, bool keep_slash) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // A percent sign is not kept, so a path that is already encoded is encoded again, as the
    // signing rules ask of services other than S3: "%3A" becomes "%253A".
    if (unreserved(c) || (keep_slash && c == '/')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Query names and values are signed in one encoding whatever form they were sent in, so they
// are decoded first ("+" stays a plus: only form bodies use it for a blank).
std::string percent_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // An escape without two hex digits stays as it is, and uri_encode then escapes its percent
    // sign: "%4" is signed as "%254".
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string canonical_query(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view item = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (item.empty()) continue;
    const size_t eq = item.find('=');
    const std::string_view name = item.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
    pairs.emplace_back(uri_encode(percent_decode(name), false), uri_encode(percent_decode(value), false));
  }
  // Sorting comes after encoding because the order is that of the encoded names, then values.
  // "b=2&a=x%2fy&c" comes out as "a=x%2Fy&b=2&c=", with an equals sign even where none was sent.
  std::sort(pairs.begin(), pairs.end());
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out += '&';
    out += name + '=' + value;
  }
  return out;
}

// Surrounding blanks removed, inner runs of blanks folded to one.
std::string header_value(std::string_view value) {
  std::string out;
  bool blank = false;
  for (char c : util::utf8::strip(value)) {
    if (c == ' ' || c == '\t') {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

}  // namespace

Signature sign_v4(const SigningInput& input, const AwsCredentials& credentials, const std::string& region,
                  const std::string& service, const std::string& amz_date) {
  // Names in lower case, sorted; repeated headers joined with commas in the order sent.
  std::map<std::string, std::string> headers;
  for (const auto& [name, value] : input.headers) {
    std::string& joined = headers[util::utf8::ascii_lower(name)];
    if (!joined.empty()) joined += ',';
    joined += header_value(value);
  }
  std::string canonical_headers, signed_headers;
  // One loop builds both lists, so they agree in order. Every header given is signed, so one
  // changed on the way breaks the signature.
  for (const auto& [name, value] : headers) {
    canonical_headers += name + ':' + value + '\n';
    if (!signed_headers.empty()) signed_headers += ';';
    signed_headers += name;
  }

  Signature out;
  // canonical_headers already ends in a line break, so the next one makes the empty line the
  // format requires. An empty path is signed as "/".
  out.canonical_request = input.method + '\n' + uri_encode(input.path.empty() ? "/" : input.path, true) + '\n' +
                          canonical_query(input.query) + '\n' + canonical_headers + '\n' + signed_headers + '\n' +
                          crypto::sha256_hex(input.body);

  // The day in the scope is cut from the same timestamp that is signed, so the two cannot
  // disagree.
  const std::string date = amz_date.substr(0, 8);
  const std::string scope = date + '/' + region + '/' + service + "/aws4_request";
  out.string_to_sign = std::string(ALGORITHM) + '\n' + amz_date + '\n' + scope + '\n' + crypto::sha256_hex(out.canonical_request);

  // Each raw digest is the key of the next step, in the order of the scope, so the final key holds
  // for one day, region and service only. Just the signature itself is turned into hex.
  const std::string date_key = crypto::hmac_sha256("AWS4" + credentials.secret_access_key, date);
  const std::string region_key = crypto::hmac_sha256(date_key, region);
  const std::string service_key = crypto::hmac_sha256(region_key, service);
  const std::string signing_key = crypto::hmac_sha256(service_key, "aws4_request");
  out.signature = crypto::hex_encode(crypto::hmac_sha256(signing_key, out.string_to_sign));
  out.authorization = std::string(ALGORITHM) + " Credential=" + credentials.access_key_id + '/' + scope +
                      ", SignedHeaders=" + signed_headers + ", Signature=" + out.signature;
  return out;
}

std::string amz_date_now() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  // Room for the 16 characters of YYYYMMDDTHHMMSSZ and the terminating zero.
  char text[17];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

}  // namespace qv::llm::bedrock
