#pragma once
// How the server starts one of its Node helpers (runners/<folder>/<script>): node from PATH as the
// settings give it, run in the helper's own folder with only what Node needs to start, since the
// helpers read no keys and reach no network.
#include <string>
#include <vector>

#include "util/json_line_helper.hpp"

namespace qv::core {

util::HelperProgram node_helper_program(const std::string& folder, const std::string& script,
                                        std::vector<std::string> args = {});

}  // namespace qv::core
