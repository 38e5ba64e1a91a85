#pragma once
// Short texts about child processes for error details and logs.
#include <string>
#include <string_view>
#include <vector>

namespace qv::assets {

// Trimmed; "<empty>" for nothing; beyond `limit` characters cut with "... [truncated N chars]".
std::string _snippet(std::string_view value, std::size_t limit = 600);
// Each part as a JSON string literal (ASCII only), joined by single spaces.
std::string _command_str(const std::vector<std::string>& parts);

}  // namespace qv::assets
