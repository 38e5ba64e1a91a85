/*
 * Converts URL text byte by byte, without checking that the result is valid UTF-8. parse_query()
 * splits at "&" and "=" before percent_decode() sees the names and values, so an encoded separator
 * remains data. The two encoders leave the same unreserved characters alone and differ in how they
 * treat a space and in the extra `safe` set.
 */
#include "web/url_decode.hpp"

namespace qv::web {

namespace {
int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string percent_decode(std::string_view text, bool plus_as_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Both digits must exist and be hex: "%41" gives 4 * 16 + 1 = 65, "A", while a trailing "%4"
    // is copied as it is. Output is not scanned again, so "%2541" becomes "%41".
    if (c == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    // Only a literal plus gets here; one written as "%2B" was appended above and stays a plus.
    if (c == '+' && plus_as_space) c = ' ';
    out.push_back(c);
  }
  return out;
}

std::string percent_encode(std::string_view text, std::string_view safe) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Unsigned, because a negative char would index outside kHex; the byte 0xE9 becomes "%E9".
  for (unsigned char c : text) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved || safe.find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

QueryParams parse_query(std::string_view query) {
  QueryParams out;
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view item = query.substr(start, end - start);
    if (!item.empty()) {
      // Only the first "=" splits: "a=b=c" gives the name "a" and the value "b=c".
      std::size_t eq = item.find('=');
      if (eq == std::string_view::npos) {
        out.emplace_back(percent_decode(item, true), std::string());
      } else {
        out.emplace_back(percent_decode(item.substr(0, eq), true),
                         percent_decode(item.substr(eq + 1), true));
      }
    }
    start = end + 1;
  }
  return out;
}

// Both parts are views into target, which must outlive them. "/a?b?c" splits into "/a" and "b?c";
// "/a" and "/a?" both give an empty query.
TargetParts split_target(std::string_view target) noexcept {
  std::size_t q = target.find('?');
  if (q == std::string_view::npos) return {target, {}};
  return {target.substr(0, q), target.substr(q + 1)};
}

std::string form_urlencode(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // A real plus is encoded so that it cannot be read back as a space: "a b+c" becomes "a+b%2Bc".
  for (unsigned char c : value) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace qv::web
