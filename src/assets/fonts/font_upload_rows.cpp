/*
 * Builds the database row of a stored font file and derives from such a row the values that are
 * shown to users. build_font_upload_row reads the file's facts, refuses a file without readable
 * facts or a usable family name, and puts facts that have no column into extras. The other public
 * functions only read a row and work out variant, display name, URL or info record afresh on each
 * call, so a changed row needs no further update.
 */
#include "assets/fonts/font_upload_rows.hpp"

#include <array>
#include <cctype>

#include <nlohmann/json.hpp>

#include "assets/fonts/font_family_names.hpp"
#include "assets/fonts/font_file_reader.hpp"
#include "core/app_data/asset_urls.hpp"
#include "web/http_error.hpp"

namespace qv::assets {

namespace fs = std::filesystem;
using core::db::FontUpload;

namespace {

// Facts that have columns of their own, or that describe the reading rather than the font.
constexpr std::array<std::string_view, 10> kNotExtras{"file",          "size_bytes",     "error",
                                                      "family_name",   "subfamily_name", "full_name",
                                                      "postscript_name", "weight_class", "width_class",
                                                      "format"};


// Dropping spaces and punctuation lets one search word cover several spellings: "Semi Bold",
// "Semi-Bold" and "SemiBold" all become "semibold". Absent names add nothing, while the file name
// is always part of the text.
std::string letters_and_digits_lower(const FontUpload& row) {
  std::string joined;
  for (const auto* part : {&row.subfamily_name, &row.full_name, &row.postscript_name}) {
    if (*part) joined += **part;
  }
  joined += row.filename;
  std::string out;
  // The characters are taken as unsigned char because isalnum and tolower are undefined for
  // negative values, which bytes above 127 could otherwise have.
  for (unsigned char c : joined)
    if (std::isalnum(c)) out.push_back(static_cast<char>(std::tolower(c)));
  return out;
}

bool contains(const std::string& text, std::string_view word) { return text.find(word) != std::string::npos; }

}  // namespace

FontUpload build_font_upload_row(const fs::path& file, std::string_view stored_name) {
  FontDetail detail;
  // A thrown exception and an error reported in the detail are brought together in detail.error,
  // so both end in the same 400 below.
  try {
    detail = get_font_details(file);
  } catch (const std::exception& e) {
    detail.error = e.what();
  }
  if (detail.error) {
    throw web::HttpError(400, "Failed to extract font info for '" + std::string(stored_name) + "': " + *detail.error);
  }
  std::string family = non_empty(detail.family_name) ? *detail.family_name : extract_font_name_from_file(file);
  // The normalised name is worked out while family still holds its text; further down both strings
  // are moved into the row.
  std::string normalized = normalize_font_family_name(family);
  if (normalized.empty()) {
    throw web::HttpError(400, "Could not determine font family for '" + std::string(stored_name) + "'");
  }

  FontUpload row;
  row.filename = std::string(stored_name);
  // An absolute path keeps the row valid when the process later runs with another current
  // directory.
  row.path = fs::absolute(file).string();
  row.normalized_family_name = std::move(normalized);
  row.family_name = std::move(family);
  row.subfamily_name = detail.subfamily_name;
  row.full_name = detail.full_name;
  row.postscript_name = detail.postscript_name;
  row.weight_class = detail.weight_class;
  row.width_class = detail.width_class;
  row.format = detail.format;
  row.size_bytes = static_cast<long long>(detail.size_bytes);
  Json extras = Json::object();
  // The JSON needs a name of its own: items() only refers to it, so a temporary could be gone
  // while the loop still runs.
  const Json facts = font_detail_to_json(detail);
  for (const auto& [key, value] : facts.items()) {
    // Null facts are left out, so a key in extras means that the font really gave a value.
    if (value.is_null()) continue;
    bool own_column = false;
    for (auto k : kNotExtras) own_column = own_column || key == k;
    if (!own_column) extras[key] = value;
  }
  row.extras = std::move(extras);
  return row;
}

// A weight class, when present, overrules the weight words in the names: class 400 with "Bold" in
// the full name is still not bold, and class 600 is "unsupported" whatever the names say. Slant is
// read from the names in either case.
std::string get_font_upload_variant(const FontUpload& row) {
  const std::string text = letters_and_digits_lower(row);
  const bool italic = contains(text, "italic") || contains(text, "oblique");
  bool bold = false;
  if (row.weight_class) {
    if (*row.weight_class == 700) bold = true;
    else if (*row.weight_class != 400) return "unsupported";
  } else {
    // Intermediate weights are not a regular or bold face, as with weight classes other than
    // 400 and 700 ("semibold" would otherwise pass for bold).
    for (auto w : {"semibold", "demibold", "extrabold"})
      if (contains(text, w)) return "unsupported";
    const bool says_bold = contains(text, "bold") || contains(text, "gras");
    // "medium" and "black" rule a font out only when no word for bold occurs as well, so "Black
    // Bold" passes as bold.
    if ((contains(text, "medium") || contains(text, "black")) && !says_bold) return "unsupported";
    bold = says_bold;
  }
  if (bold && italic) return "bold_italic";
  if (bold) return "bold";
  if (italic) return "italic";
  return "regular";
}

std::string font_display_name(const FontUpload& row) {
  if (non_empty(row.family_name)) return *row.family_name;
  if (non_empty(row.full_name)) return *row.full_name;
  if (!row.normalized_family_name.empty()) return row.normalized_family_name;
  // The last resort is the file name, where "Inter.ttf" gives "Inter".
  return fs::path(row.filename).stem().string();
}

std::string get_font_upload_url(const FontUpload& row) {
  return core::app_data_public_url(fs::path(row.path)).value_or(row.path);
}

FontUploadInfo font_upload_to_info(const FontUpload& row) {
  FontUploadInfo info;
  info.id = row.id;
  info.filename = row.filename;
  info.path = row.path;
  info.family_name = row.family_name;
  info.subfamily_name = row.subfamily_name;
  info.full_name = row.full_name;
  info.postscript_name = row.postscript_name;
  info.normalized_family_name = row.normalized_family_name;
  info.weight_class = row.weight_class;
  info.width_class = row.width_class;
  info.format = row.format;
  info.size_bytes = row.size_bytes;
  // The URL is the one value here that is computed rather than copied from the row.
  info.url = get_font_upload_url(row);
  return info;
}

}  // namespace qv::assets
