/*
 * Shortens a child process's output and quotes its command line for messages, measuring length in
 * code points so that a cut never splits a UTF-8 character.
 */
#include "assets/export/child_diagnostics.hpp"

#include "json/writers.hpp"
#include "util/utf8.hpp"

namespace qv::assets {

std::string _snippet(std::string_view value, std::size_t limit) {
  const std::string text = util::utf8::strip(value);
  if (text.empty()) return "<empty>";
  const std::size_t count = util::utf8::code_point_count(text);
  if (count <= limit) return text;
  // 610 code points with a limit of 600 end in "[truncated 10 chars]".
  return util::utf8::prefix(text, limit) + "... [truncated " + std::to_string(count - limit) + " chars]";
}

std::string _command_str(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out.push_back(' ');
    json::append_string_literal(out, p, /*ensure_ascii=*/true);
  }
  return out;
}

}  // namespace qv::assets
