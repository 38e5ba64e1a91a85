/*
 * Sorts the font variants a deck uses into those with a font file at hand and those without. The
 * upload is checked by name and size, copied into a working directory and validated as a package
 * before its fonts are read. The availability lists then decide most entries, and the font library
 * is asked only about the families they call unavailable. Each family and variant pair becomes its
 * own FontInfo, labelled with the typeface spelling recorded for the deck.
 */
#include "assets/template_intake/font_check.hpp"

#include <algorithm>
#include <cctype>

#include "assets/fonts/font_family_names.hpp"
#include "assets/fonts/font_library.hpp"
#include "assets/fonts/font_upload_rows.hpp"
#include "assets/pptx/pptx_font_availability.hpp"
#include "assets/template_intake/font_names.hpp"
#include "assets/template_intake/pptx_package_check.hpp"
#include "assets/template_intake/used_font_families.hpp"
#include "assets/template_intake/working_directory.hpp"
#include "web/http_error.hpp"
#include "web/multipart.hpp"

namespace qv::assets {

namespace fs = std::filesystem;

namespace {

FontInfo font_info_entry(const std::string& font_name, const std::string& variant, std::optional<std::string> url,
                         const UsedFontFamilies& families) {
  const std::string normalized = normalize_font_family_name(font_name);
  // Normalisation may leave nothing, and then the given name serves as the family. The typeface
  // lookup below still uses the normalised key and falls back to the given name when it finds no
  // entry.
  const std::string family = normalized.empty() ? font_name : normalized;
  FontInfo info;
  info.name = family + " " + _font_variant_display_name(variant);
  info.url = std::move(url);
  auto first = families.first_typeface.find({normalized, variant});
  info.original_name = first != families.first_typeface.end() ? first->second : font_name;
  info.family_name = family;
  info.variant = variant;
  info.variants = std::vector<std::string>{variant};
  return info;
}

}  // namespace

void require_pptx_file_name(std::string_view file_name) {
  std::string lower(file_name);
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // bytes above 127 can be as plain char.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (!lower.ends_with(".pptx")) throw web::HttpError(400, "Invalid file type. Expected PPTX file");
}

FontCheckResponse check_fonts_in_pptx_handler(const web::UploadedFile& pptx_file) {
  require_pptx_file_name(pptx_file.filename);
  // Exactly 104857600 bytes is already refused. The recorded size is tested before the copy, and
  // the copied file's real size again after it.
  if (pptx_file.size >= MAX_FONT_CHECK_UPLOAD_SIZE_BYTES) throw web::HttpError(413, std::string(FONT_CHECK_UPLOAD_SIZE_ERROR));

  IntakeWorkingDirectory work;
  const fs::path deck = work.path() / "presentation.pptx";
  fs::copy_file(pptx_file.path, deck);
  if (fs::file_size(deck) >= MAX_FONT_CHECK_UPLOAD_SIZE_BYTES) throw web::HttpError(413, std::string(FONT_CHECK_UPLOAD_SIZE_ERROR));
  _validate_pptx_package(deck);

  const UsedFontFamilies families =
      refusing_zip_bombs([&] { return used_font_families(extract_used_font_variants_from_pptx(deck)); });
  const FontAvailabilityLists lists =
      refusing_zip_bombs([&] { return get_available_and_unavailable_fonts_for_pptx(deck, work.path()); });

  FontCheckResponse response;
  for (const auto& entry : lists.available) {
    for (const auto& v : entry.variants) response.available_fonts.push_back(font_info_entry(entry.name, v, entry.url, families));
  }
  if (!lists.unavailable.empty()) {
    std::vector<std::string> names;
    for (const auto& entry : lists.unavailable) names.push_back(entry.name);
    // All unavailable names go into one library lookup.
    const auto library = get_font_uploads_for_names_by_variant(names);
    for (const auto& entry : lists.unavailable) {
      const auto found = library.find(entry.name);
      for (const auto& v : entry.variants) {
        // The choice is made per variant: a family with only its regular variant in the library is
        // listed as available for regular and unavailable for bold.
        const core::db::FontUpload* row = nullptr;
        if (found != library.end()) {
          if (auto it = found->second.find(v); it != found->second.end()) row = &it->second;
        }
        if (row) response.available_fonts.push_back(font_info_entry(entry.name, v, get_font_upload_url(*row), families));
        else response.unavailable_fonts.push_back(font_info_entry(entry.name, v, std::nullopt, families));
      }
    }
  }
  return response;
}

}  // namespace qv::assets
