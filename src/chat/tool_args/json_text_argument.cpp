/*
 * Reads JSON that arrives as text inside an argument, trying the lenient reader first and the
 * strict one only when that yields nothing. Strict parse failures are turned into
 * records::ValueError, with the library's prefix cut from the message.
 */
#include "chat/tool_args/json_text_argument.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "json/lenient_reader.hpp"
#include "records/record.hpp"
#include "json/parse.hpp"

namespace qv::chat {

namespace {

// nlohmann prefixes its messages with "[json.exception.parse_error.101] "; the model only
// needs the part that says where and why.
std::string parse_error_text(const Json::parse_error& e) {
  std::string text = e.what();
  // In "[json.exception.parse_error.101] parse error ..." the "] " is found at 31, so 33
  // characters go. A message of another shape is kept whole.
  if (!text.empty() && text.front() == '[') {
    const size_t end = text.find("] ");
    if (end != std::string::npos) text.erase(0, end + 2);
  }
  return "Invalid JSON: " + text;
}

}  // namespace

Json read_json_text_argument(std::string_view text) {
  if (auto value = json::read_lenient_json(text)) return *value;
  try {
    return qv::json::parse(text);
  } catch (const Json::parse_error& e) {
    throw records::ValueError(parse_error_text(e));
  }
}

void require_json_object_text(std::string_view text, std::string_view field) {
  // Text that cannot be read throws from the reader before this test, so the message below is for
  // valid JSON of another kind, such as [1, 2].
  if (!read_json_text_argument(text).is_object())
    throw records::ValueError("'" + std::string(field) + "' must be a JSON object.");
}

}  // namespace qv::chat
