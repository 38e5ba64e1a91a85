/*
 * Checks that a raw request path is plain enough to forward and escapes a decoded path again for
 * the cloud call. Checking decodes once and refuses whatever could be read as a different path
 * after another decoding or dot-segment resolution; encoding is the step back.
 */
#include "ai/cloud_proxy/cloud_path_guard.hpp"

#include "web/url_decode.hpp"

namespace qv::ai::cloud_proxy {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes %XX once; none when an escape stands for "/" or "\" (a segment boundary the cloud
// might see where this server saw none).
std::optional<std::string> decode_segment_escapes(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // An incomplete or non-hex escape is copied as it stands; its "%" then makes
    // checked_forward_path refuse the path.
    if (raw[i] == '%' && i + 2 < raw.size()) {
      const int hi = hex_value(raw[i + 1]);
      const int lo = hex_value(raw[i + 2]);
      if (hi >= 0 && lo >= 0) {
        const char decoded = static_cast<char>(hi * 16 + lo);
        if (decoded == '/' || decoded == '\\') return std::nullopt;
        out += decoded;
        i += 2;
        continue;
      }
    }
    out += raw[i];
  }
  return out;
}

}  // namespace

std::optional<std::string> checked_forward_path(std::string_view raw_path) {
  if (raw_path.empty() || raw_path.front() != '/') return std::nullopt;
  auto decoded = decode_segment_escapes(raw_path);
  if (!decoded) return std::nullopt;
  // A "%" that survives one decoding means a broken or doubled escape: "%252e" becomes "%2e",
  // which a second decoding would turn into a dot.
  for (unsigned char c : *decoded)
    if (c < 0x20 || c == 0x7f || c == '\\' || c == '%') return std::nullopt;
  std::size_t start = 1;
  while (start <= decoded->size()) {
    const std::size_t end = std::min(decoded->find('/', start), decoded->size());
    const std::string_view segment(decoded->data() + start, end - start);
    // Compared after decoding, so "/a/%2e%2e/b" is refused just like "/a/../b".
    if (segment == "." || segment == "..") return std::nullopt;
    start = end + 1;
  }
  return decoded;
}

std::string encode_forward_path(std::string_view decoded_path) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(decoded_path.size());
  // Works byte by byte, so a space becomes "%20" and a two-byte UTF-8 letter two escapes; slashes
  // stay as separators.
  for (unsigned char c : decoded_path) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~' || c == '/' || c == '!' || c == '$' || c == '&' || c == '\'' ||
                      c == '(' || c == ')' || c == '*' || c == '+' || c == ',' || c == ';' || c == '=' || c == ':' ||
                      c == '@';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

}  // namespace qv::ai::cloud_proxy
