/*
 * Converts UUID text from its accepted spellings to the hyphenated form, and makes new random
 * ones. Parsing tries two cheap scans first, for text already canonical and for 32 bare lower-case
 * digits, and falls back to a full normalisation to hex digits. The output string is written only
 * after the text has passed, so a failed parse leaves it alone.
 */
#include "core/ids/uuid_text.hpp"

#include <algorithm>
#include <cstring>

#include <nlohmann/json.hpp>

#include "core/ids/uuid_hex.hpp"
#include "records/record.hpp"

namespace qv::core {
namespace {

// Writes the hyphenated form of 32 hex digits over `out`, in the room it has.
void hyphenate_into(std::string& out, std::string_view hex) {
  // The copies below read exactly 32 characters, so callers must pass that many.
  out.resize(36);
  char* to = out.data();
  size_t from = 0;
  for (const size_t group : {8, 4, 4, 4, 12}) {
    // The offset is zero only for the first group, so hyphens land at positions 8, 13, 18 and 23.
    if (from) *to++ = '-';
    std::memcpy(to, hex.data() + from, group);
    to += group;
    from += group;
  }
}

std::string hyphenate(std::string_view hex) {
  std::string out;
  hyphenate_into(out, hex);
  return out;
}

}  // namespace

std::string new_uuid() { return hyphenate(uuid4_hex()); }

// The prefix comes off before the braces, so both may be present. Hyphens are skipped wherever
// they stand; what counts is that exactly 32 hex digits remain.
std::optional<std::string> uuid_hex_digits(std::string_view text) {
  if (text.size() >= 9 && (text.substr(0, 9) == "urn:uuid:" || text.substr(0, 9) == "URN:UUID:"))
    text.remove_prefix(9);
  if (text.size() >= 2 && text.front() == '{' && text.back() == '}')
    text = text.substr(1, text.size() - 2);
  std::string hex;
  hex.reserve(32);
  for (const char c : text) {
    if (c == '-') continue;
    if (c >= '0' && c <= '9') hex += c;
    else if (c >= 'a' && c <= 'f') hex += c;
    else if (c >= 'A' && c <= 'F') hex += static_cast<char>(c - 'A' + 'a');
    else return std::nullopt;
    // Stops at the 33rd digit, so overlong input is neither scanned nor stored to its end.
    if (hex.size() > 32) return std::nullopt;
  }
  if (hex.size() != 32) return std::nullopt;
  return hex;
}

bool parse_uuid_into(std::string& out, std::string_view text) {
  // The common case, already canonical, costs one scan and no rebuild.
  if (text.size() == 36 && text[8] == '-' && text[13] == '-' && text[18] == '-' && text[23] == '-') {
    bool canonical = true;
    for (size_t i = 0; i < 36 && canonical; ++i) {
      if (i == 8 || i == 13 || i == 18 || i == 23) continue;
      const char c = text[i];
      canonical = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    }
    if (canonical) {
      out.assign(text);
      return true;
    }
  }
  // As SQLite stores them: 32 lower-case digits, hyphenated without a copy between.
  if (text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
      })) {
    hyphenate_into(out, text);
    return true;
  }
  auto hex = uuid_hex_digits(text);
  if (!hex) return false;
  hyphenate_into(out, *hex);
  return true;
}

std::optional<std::string> parse_uuid(std::string_view text) {
  std::string out;
  if (!parse_uuid_into(out, text)) return std::nullopt;
  return out;
}

Json uuid_format() { return Json{{"format", "uuid"}}; }

void uuid_field_check(std::string& value) {
  auto canonical = parse_uuid(value);
  if (!canonical) throw records::CustomError("uuid_parsing", "Input should be a valid UUID");
  value = *canonical;
}

}  // namespace qv::core
