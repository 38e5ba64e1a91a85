/*
 * Joins encoded name=value pairs with '&'; an empty list gives an empty string.
 */
#include "web/form_fields.hpp"

#include "web/url_decode.hpp"

namespace qv::web {

std::string form_urlencode_fields(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    // Every pair writes at least '=', so out is empty only before the first one.
    if (!out.empty()) out += '&';
    out += form_urlencode(name) + '=' + form_urlencode(value);
  }
  return out;
}

}  // namespace qv::web
