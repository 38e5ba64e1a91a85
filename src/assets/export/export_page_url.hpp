#pragma once
// The address of the front end's export page for one presentation, and the API origin the export
// runner reads that presentation from.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qv::assets {

// (URL, API origin or none). The origin is NEXT_PUBLIC_URL (trimmed; "http://127.0.0.1" when
// empty); the cookie header, when given, travels in the fragment only.
std::pair<std::string, std::optional<std::string>> _build_presentation_export_url(
    std::string_view presentation_id, const std::optional<std::string>& cookie_header);

// The API origin handed to the runner: `configured` (the export page's NEXT_PUBLIC_FAST_API)
// when given, else QUORVALEN_API_ORIGIN (trimmed) when set, else this server's own loopback
// address while it listens. Without a front end in between the server is the API, so an
// installation with no origin setting still exports; none only in a process that serves nothing.
std::optional<std::string> export_api_origin(const std::optional<std::string>& configured);

}  // namespace qv::assets
