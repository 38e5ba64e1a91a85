#include "assets/template_intake/local_font_face_css.hpp"

#include <cstdio>
#include <set>
#include <system_error>
#include <utility>

#include "assets/fonts/font_file_reader.hpp"
#include "assets/fonts/font_variants.hpp"
#include "assets/template_intake/font_names.hpp"
#include "web/url_decode.hpp"

namespace qv::assets {

namespace fs = std::filesystem;

namespace {

// The name as the text of a double-quoted CSS string. Font names come from uploaded files:
// besides the backslash and the quote, line breaks and other control characters (which would
// end the string) and "<" (which would end an enclosing <style> element) are written as CSS
// escapes, so no name can reach outside its string.
std::string css_string_text(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (byte < 0x20 || byte == 0x7f || c == '<') {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\%x ", byte);
      out += escape;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string file_uri(const fs::path& path) {
  return "file://" + web::percent_encode(fs::absolute(path).string(), "/");
}

}  // namespace

std::string _font_face_css_for_local_fonts(const std::vector<fs::path>& paths) {
  std::string css;
  std::set<std::pair<std::string, std::string>> written;
  for (const fs::path& path : paths) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) continue;
    FontDetail detail;
    try {
      detail = get_font_details(path);
    } catch (const std::exception&) {
      continue;  // gone since the check
    }
    if (detail.error) continue;

    const std::string file_name = path.filename().string();
    std::string variant = _font_detail_variant(detail, file_name);
    if (variant == UNSUPPORTED_FONT_VARIANT) variant = "regular";

    std::set<std::string> names;
    for (const auto* name : {&detail.family_name, &detail.full_name, &detail.postscript_name})
      if (*name && !(*name)->empty()) names.insert(**name);
    if (std::string uploaded = _actual_uploaded_font_name(detail, variant, file_name); !uploaded.empty())
      names.insert(std::move(uploaded));

    const std::string uri = file_uri(path);
    const long long weight = detail.weight_class ? *detail.weight_class
                             : variant.find("bold") != std::string::npos ? 700
                                                                         : 400;
    const char* style = variant.find("italic") != std::string::npos ? "italic" : "normal";
    for (const std::string& name : names) {
      if (!written.emplace(name, uri).second) continue;
      if (!css.empty()) css.push_back('\n');
      css += "@font-face { font-family: \"" + css_string_text(name) + "\"; src: url(\"" + uri +
             "\"); font-weight: " + std::to_string(weight) + "; font-style: " + style + "; font-display: block; }";
    }
  }
  return css;
}

}  // namespace qv::assets
