#pragma once
// The address of the front end's export page for one presentation.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qv::assets {

// (URL, API origin or none). The origin is NEXT_PUBLIC_URL (trimmed; "http://127.0.0.1" when
// empty); the cookie header, when given, travels in the fragment only.
std::pair<std::string, std::optional<std::string>> _build_presentation_export_url(
    std::string_view presentation_id, const std::optional<std::string>& cookie_header);

}  // namespace qv::assets
