#pragma once
// Light header for the project's JSON type; include "json/json.hpp" only where values are built.
#include <nlohmann/json_fwd.hpp>

namespace qv {
using Json = nlohmann::ordered_json;
}
