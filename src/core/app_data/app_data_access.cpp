/*
 * Turns a URL or path text into a list of segments and decides from that list who may read it. The
 * access check hands its raw text to normalized_app_data_parts, which cuts it down with
 * url_path_part, percent-decodes it and splits it. Text refused on that way comes back as none,
 * which the access check answers with false. Nothing here keeps state or touches the file system,
 * so links are not seen at this level.
 */
#include "core/app_data/app_data_access.hpp"

#include <algorithm>

#include "web/url_decode.hpp"

namespace qv::core {
namespace {

template <size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view value) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

bool is_scheme_char(char c, bool first) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return !first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.');
}

}  // namespace

bool is_private_app_data_root(std::string_view segment) { return contains(PRIVATE_APP_DATA_ROOTS, segment); }
bool is_shared_app_data_root(std::string_view segment) { return contains(SHARED_APP_DATA_ROOTS, segment); }

std::string url_path_part(std::string_view value) {
  std::string_view rest = value;
  if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  if (auto q = rest.find('?'); q != std::string_view::npos) rest = rest.substr(0, q);
  // An optional scheme ("https:"), then an optional authority ("//host:port").
  size_t i = 0;
  while (i < rest.size() && is_scheme_char(rest[i], i == 0)) ++i;
  if (i > 0 && i < rest.size() && rest[i] == ':') rest = rest.substr(i + 1);
  if (rest.substr(0, 2) == "//") {
    auto slash = rest.find('/', 2);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  return std::string(rest);
}

std::optional<std::vector<std::string>> normalized_app_data_parts(std::string_view value) {
  if (value.empty()) return std::nullopt;
  std::string path = url_path_part(value);
  bool stable = false;
  // A doubly encoded "%252e" becomes "%2e" in the first pass and "." in the second; the third
  // changes nothing and ends the loop.
  for (int pass = 0; pass < MAX_APP_DATA_DECODE_PASSES; ++pass) {
    std::string next = web::percent_decode(path);
    if (next == path) {
      stable = true;
      break;
    }
    path = std::move(next);
  }
  // The eighth pass may itself have reached the stable form, so one more decoding settles it.
  if (!stable && web::percent_decode(path) != path) return std::nullopt;
  // Tested after decoding, so that "%5C" and "%00" are caught too.
  if (path.find('\0') != std::string::npos || path.find('\\') != std::string::npos) return std::nullopt;
  if (path.compare(0, APP_DATA_URL_PREFIX.size(), APP_DATA_URL_PREFIX) != 0) return std::nullopt;

  std::vector<std::string> parts;
  std::string_view rest = std::string_view(path).substr(APP_DATA_URL_PREFIX.size());
  size_t start = 0;
  while (true) {
    size_t end = rest.find('/', start);
    std::string_view segment = rest.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // A trailing slash gives an empty last segment, so "/app_data/images/" is refused.
    if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
    parts.emplace_back(segment);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

bool is_app_data_path_authorized(std::string_view value, std::string_view user_id, bool is_admin) {
  auto parts = normalized_app_data_parts(value);
  if (!parts || parts->empty()) return false;
  const std::string& root = (*parts)[0];
  if (is_shared_app_data_root(root)) return true;
  // With one segment only the root itself is named, and index 1 below would be out of range.
  if (!is_private_app_data_root(root) || parts->size() < 2) return false;
  // users/<id>/<name...>: only the user itself, administrators included in that rule.
  if ((*parts)[1] == "users") return parts->size() >= 4 && !user_id.empty() && (*parts)[2] == user_id;
  return is_admin;
}

std::string app_data_url_from_parts(const std::vector<std::string>& parts) {
  std::string out(APP_DATA_URL_PREFIX);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out.push_back('/');
    out += parts[i];
  }
  return out;
}

}  // namespace qv::core
