/*
 * Turns the records of a font's name table into the text fields of a FontDetail. decode_sfnt_name
 * chooses a decoder from the platform and encoding and gives UTF-8 or nothing. fill_font_names
 * expects records that already carry decoded text, cleans each value and stores it in the field
 * that name_field selects for its ID.
 */
#include "assets/fonts/sfnt_names.hpp"

#include <unicode/unistr.h>

#include "util/utf8.hpp"

namespace qv::assets {
namespace {

std::optional<std::string> decode_utf16be(const std::string& bytes) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 2) {
    char32_t unit = (static_cast<unsigned char>(bytes[i]) << 8) | static_cast<unsigned char>(bytes[i + 1]);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // A high surrogate needs two more bytes after its own; text that ends here is rejected as a
      // whole, not cut short.
      if (i + 3 >= bytes.size()) return std::nullopt;
      const char32_t low = (static_cast<unsigned char>(bytes[i + 2]) << 8) | static_cast<unsigned char>(bytes[i + 3]);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // The units D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of i
      // then skips the low half.
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return std::nullopt;
    }
    util::utf8::append(out, unit);
  }
  return out;
}

std::optional<std::string> decode_mac_roman(const std::string& bytes) {
  const icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), "macintosh");
  // ICU marks the string as bogus when the conversion could not be done.
  if (text.isBogus()) return std::nullopt;
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::optional<std::string> decode_ascii(const std::string& bytes) {
  for (unsigned char c : bytes)
    if (c >= 0x80) return std::nullopt;
  return bytes;
}

// The pointer leads into d itself, so the caller can both test and replace the value. IDs without
// a field give null.
std::optional<std::string>* name_field(FontDetail& d, unsigned name_id) {
  switch (name_id) {
    case 1: return &d.family_name;
    case 2: return &d.subfamily_name;
    case 3: return &d.unique_id;
    case 4: return &d.full_name;
    case 5: return &d.version;
    case 6: return &d.postscript_name;
    case 7: return &d.trademark;
    case 8: return &d.manufacturer;
    case 9: return &d.designer;
    case 10: return &d.description;
    case 11: return &d.vendor_url;
    case 12: return &d.designer_url;
    case 13: return &d.license;
    case 14: return &d.license_url;
    default: return nullptr;
  }
}

}  // namespace

std::string _clean_font_metadata_string(const std::string& value) {
  std::string kept;
  size_t i = 0;
  while (i < value.size()) {
    const size_t start = i;
    // decode moves i past the character, so the original bytes from start to i are copied without
    // being encoded again.
    const char32_t cp = util::utf8::decode(value, i);
    if (cp < 32 && cp != U'\t' && cp != U'\n' && cp != U'\r') continue;
    kept.append(value, start, i - start);
  }
  // Stripping comes last, so white space that stood behind a removed control character goes as
  // well.
  return util::utf8::strip(kept);
}

std::optional<std::string> decode_sfnt_name(unsigned platform_id, unsigned encoding_id, const std::string& bytes) {
  switch (platform_id) {
    case 0: return decode_utf16be(bytes);  // Unicode: every encoding is UTF-16BE
    case 1: return encoding_id == 0 ? decode_mac_roman(bytes) : std::nullopt;
    case 2:
      if (encoding_id == 0) return decode_ascii(bytes);
      return encoding_id == 1 ? decode_utf16be(bytes) : std::nullopt;
    case 3:
      // Symbol, Unicode BMP and Unicode full repertoire; the legacy CJK encodings are not decoded.
      return encoding_id == 0 || encoding_id == 1 || encoding_id == 10 ? decode_utf16be(bytes) : std::nullopt;
    default: return std::nullopt;
  }
}

void fill_font_names(const std::vector<SfntNameRecord>& records, FontDetail& detail) {
  for (const auto& record : records) {
    auto* field = name_field(detail, record.name_id);
    if (!field || !record.text) continue;
    std::string value = _clean_font_metadata_string(*record.text);
    if (value.empty()) continue;
    const bool main_platform = record.platform_id == 1 || record.platform_id == 3;
    // With records of one ID in the order Unicode "A", Windows "B", Unicode "C", the field takes
    // "A", then "B", and keeps "B". Here field tells whether the ID is known and *field whether it
    // already has a value.
    if (main_platform || !*field) *field = std::move(value);
  }
}

}  // namespace qv::assets
