#include "assets/export/export_page_url.hpp"

#include "core/settings.hpp"
#include "util/utf8.hpp"

namespace qv::assets {

std::string form_encode(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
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

std::pair<std::string, std::optional<std::string>> _build_presentation_export_url(
    std::string_view presentation_id, const std::optional<std::string>& cookie_header) {
  std::string origin = util::utf8::strip(core::settings::get("NEXT_PUBLIC_URL").value_or(""));
  if (origin.empty()) origin = "http://127.0.0.1";
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  std::string url = origin + "/pdf-maker?id=" + form_encode(presentation_id);
  std::optional<std::string> api = util::utf8::strip(core::settings::get("NEXT_PUBLIC_FAST_API").value_or(""));
  if (api->empty()) {
    api.reset();
  } else {
    url += "&fastapiUrl=" + form_encode(*api);
  }
  if (cookie_header && !cookie_header->empty()) url += "#exportCookie=" + form_encode(*cookie_header);
  return {url, api};
}

}  // namespace qv::assets
