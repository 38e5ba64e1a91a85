/*
 * Builds the export page's address from settings and chooses the API origin for the runner. The
 * origin returned beside the URL is the one export_api_origin takes as `configured`; its fallbacks
 * never appear in the URL.
 */
#include "assets/export/export_page_url.hpp"

#include "core/net/own_origin.hpp"
#include "core/settings/settings.hpp"
#include "util/utf8.hpp"
#include "web/url_decode.hpp"

namespace qv::assets {

std::pair<std::string, std::optional<std::string>> _build_presentation_export_url(
    std::string_view presentation_id, const std::optional<std::string>& cookie_header) {
  std::string origin = util::utf8::strip(core::settings::get("NEXT_PUBLIC_URL").value_or(""));
  if (origin.empty()) origin = "http://127.0.0.1";
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  std::string url = origin + "/pdf-maker?id=" + web::form_urlencode(presentation_id);
  std::optional<std::string> api = util::utf8::strip(core::settings::get("NEXT_PUBLIC_FAST_API").value_or(""));
  if (api->empty()) {
    api.reset();
  } else {
    url += "&fastapiUrl=" + web::form_urlencode(*api);
  }
  // Stays last, since anything appended later would join the fragment; browsers do not send
  // fragments to the server.
  if (cookie_header && !cookie_header->empty()) url += "#exportCookie=" + web::form_urlencode(*cookie_header);
  return {url, api};
}

std::optional<std::string> export_api_origin(const std::optional<std::string>& configured) {
  if (configured && !configured->empty()) return configured;
  // The runner's own fallback setting: named here, since a task origin would hide it.
  if (auto origin = util::utf8::strip(core::settings::get("QUORVALEN_API_ORIGIN").value_or("")); !origin.empty())
    return origin;
  return core::own_loopback_origin();
}

}  // namespace qv::assets
