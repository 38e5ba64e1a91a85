/*
 * Turns references to the application's own files into self-contained data URIs. The form of the
 * value (web URL, file URL or bare path) decides which path to look up and which text to return on
 * failure. The path is then resolved to a file, read, given a media type and encoded. A file that
 * cannot be resolved or opened yields the fallback text, so one missing asset does not stop a
 * preview.
 */
#include "assets/template_intake/preview_asset_data_uri.hpp"

#include <array>
#include <fstream>
#include <optional>
#include <sstream>

#include "core/app_data/app_data_access.hpp"
#include "core/app_data/asset_urls.hpp"
#include "util/crypto.hpp"
#include "util/utf8.hpp"
#include "web/mime_types.hpp"
#include "web/url_decode.hpp"

namespace qv::assets {

namespace fs = std::filesystem;

namespace {

// The closing slashes matter: "/static/a.png" matches, "/staticfiles/a.png" does not.
constexpr std::array<std::string_view, 3> INLINED_PREFIXES{"/app_data/", "/static/", "/vendor/fonts/"};
constexpr std::size_t SNIFF_BYTES = 512;

bool has_inlined_prefix(std::string_view path) {
  for (std::string_view prefix : INLINED_PREFIXES)
    if (path.starts_with(prefix)) return true;
  return false;
}

// The URL scheme in lower case ("" when the text has none).
std::string scheme_of(std::string_view value) {
  // The first character must be a letter and the rest letters, digits, "+", "-" or ".". So
  // "HTTPS:" gives "https", while "/static/a:b.png" gives nothing because of its slashes.
  const auto colon = value.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = value[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && !(i > 0 && other)) return {};
  }
  return util::utf8::ascii_lower(value.substr(0, colon));
}

// An empty file is a success with empty text: inserting nothing marks only the output stream as
// failed, and just the input stream is tested.
std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(bytes).str();
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// SVG files are recognised by their content: they are often saved under other extensions.
bool looks_like_svg(std::string_view bytes) {
  std::size_t start = 0;
  while (start < bytes.size() && is_ascii_space(bytes[start])) ++start;
  // Only this much after leading white space is searched, so a file whose "<svg" follows a longer
  // XML prologue is typed by its name instead.
  const std::string head = util::utf8::ascii_lower(bytes.substr(start, SNIFF_BYTES));
  const std::string_view h = head;
  return h.starts_with("<svg") || (h.starts_with("<?xml") && h.find("<svg") != std::string_view::npos);
}

}  // namespace

std::string _preview_asset_url_to_data_uri(std::string_view value) {
  if (value.empty()) return std::string(value);

  std::string candidate;
  std::string fallback(value);
  const std::string scheme = scheme_of(value);
  if (scheme == "http" || scheme == "https") {
    // Decoded before the prefix test, so that the test sees the same path that is resolved later:
    // "/%73tatic/a.png" counts as "/static/a.png".
    candidate = web::percent_decode(core::url_path_part(value));
    if (!has_inlined_prefix(candidate)) return std::string(value);
  } else if (scheme == "file") {
    // No prefix is required here; whether the path may be used is left to the resolver below.
    candidate = web::percent_decode(core::url_path_part(value));
  } else if (has_inlined_prefix(value)) {
    candidate = std::string(value);
    if (!value.starts_with("/vendor/fonts/")) fallback = core::absolute_fastapi_asset_url(value);
  } else {
    return std::string(value);
  }

  const std::optional<fs::path> file = core::resolve_app_path_to_filesystem(candidate);
  if (!file) return fallback;
  const std::optional<std::string> bytes = read_file(*file);
  if (!bytes) return fallback;

  std::string type;
  if (looks_like_svg(*bytes)) {
    type = "image/svg+xml";
  } else {
    type = web::guess_type(file->filename().string()).value_or("application/octet-stream");
  }
  return "data:" + type + ";base64," + util::crypto::base64_encode(*bytes);
}

}  // namespace qv::assets
