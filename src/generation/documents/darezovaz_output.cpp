/*
 * Turns the runner's raw bytes into text and finds the JSON object in it, searching from the last
 * line upwards so that log lines before the payload do no harm.
 */
#include "generation/documents/darezovaz_output.hpp"

#include <nlohmann/json.hpp>

#include "util/utf8.hpp"
#include "json/parse.hpp"

namespace qv::generation {

std::string_view without_bom(std::string_view text) {
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  if (text.starts_with(bom)) text.remove_prefix(bom.size());
  return text;
}

std::string decode_utf8_replacing(std::string_view bytes) {
  if (util::utf8::is_valid(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  // `decode` itself moves `i` past what it read, hence the loop without an increment.
  for (std::size_t i = 0; i < bytes.size();) util::utf8::append(out, util::utf8::decode(bytes, i));
  return out;
}

namespace {

// Valid JSON that is an array, number or string is refused too, so a log line such as "42" is not
// taken for the payload.
std::optional<Json> as_object(std::string_view text) {
  Json value = qv::json::parse_or_discarded(text);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

}  // namespace

Json _decode_runner_output(std::string_view stdout_text) {
  const std::string text = util::utf8::strip(without_bom(stdout_text));
  if (text.empty()) throw RunnerOutputError("DareZovaz runner returned empty output");
  std::size_t end = text.size();
  while (true) {
    // Searching from `end - 1` skips the newline that ended the previous step. For "log\n{}" the
    // size is 6, the newline is found at 3, and the line is "{}".
    const std::size_t newline = end == 0 ? std::string::npos : text.rfind('\n', end - 1);
    const std::size_t start = newline == std::string::npos ? 0 : newline + 1;
    const std::string line = util::utf8::strip(std::string_view(text).substr(start, end - start));
    if (!line.empty())
      if (auto payload = as_object(line)) return *payload;
    if (newline == std::string::npos) break;
    end = newline;
  }
  // Catches an object spread over several lines, none of which parses alone.
  if (auto payload = as_object(text)) return *payload;
  throw RunnerOutputError("DareZovaz runner returned invalid JSON output");
}

}  // namespace qv::generation
