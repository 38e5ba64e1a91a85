#pragma once
// JSON values written the way Python prints them ('text', True, None, {'a': [1, 2.5]}).
// Schema validation messages quote values in this form: the messages go back to models and
// people who read the same texts from common validators.
#include <string>

#include "json/json_fwd.hpp"

namespace qv::ai {

std::string python_value_repr(const Json& value);

}  // namespace qv::ai
