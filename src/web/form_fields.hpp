#pragma once
// Writing name=value pairs as an application/x-www-form-urlencoded text (a form body or a
// URL's query), in the order given.
#include <string>
#include <utility>
#include <vector>

namespace qv::web {

std::string form_urlencode_fields(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace qv::web
