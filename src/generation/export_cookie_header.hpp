#pragma once
// The Cookie header that an export hands to the export page, so that the page reads the deck
// through the API as the caller and the server's access rules decide what it may draw.
#include <optional>
#include <string>

namespace qv::web {
class Request;
}

namespace qv::generation {

// "quorvalen_session=<token>": the caller's own session cookie, else the session token the
// request gate issued for an API-key caller; none when the caller has neither. No other cookie
// of the caller is handed on.
std::optional<std::string> build_export_cookie_header(web::Request& request);

}  // namespace qv::generation
