#pragma once
// The font step of a template intake: takes the replacement font files and catalog choices that
// came with the upload, looks up library fonts for the remaining families, stores uploaded and
// embedded font files where the server serves them, has the deck's typefaces rewritten and
// gathers what the font URL map is built from. Blocking.
#include <filesystem>
#include <string>
#include <vector>

#include "assets/fonts/font_detail.hpp"
#include "assets/pptx/pptx_font_replace.hpp"
#include "assets/template_intake/ordered_text_map.hpp"
#include "assets/template_intake/preview_log.hpp"

namespace qv::web {
struct UploadedFile;
}

namespace qv::assets {

struct SavedFontUpload {
  std::filesystem::path path;  // in the working folder
  std::string deck_font_name;  // the deck font it replaces
  FontDetail detail;
  std::string variant;         // the variant the file provides
};

struct StoredFontUpload {
  std::filesystem::path library_path;
  std::filesystem::path local_path;
  std::string url;
};

struct FontStepInput {
  std::filesystem::path deck;
  std::filesystem::path working_dir;
  std::string modified_deck_name;  // the file name of a deck with replaced typefaces
  std::vector<const web::UploadedFile*> font_files;
  std::vector<std::string> original_font_names;  // one deck font name per font file
  bool upload_fonts = true;
  OrderedTextMap catalog_replacements;  // deck font -> chosen catalog font
};

struct FontStepResult {
  std::vector<std::string> used_typefaces;
  OrderedTextMap font_urls;  // embedded font URLs by deck typeface, library font URLs by replacement
  OrderedTextMap font_mapping;
  FontVariantMapping font_variant_mapping;
  std::vector<SavedFontUpload> saved_uploads;
  std::filesystem::path deck;  // the deck to go on with
  std::vector<std::filesystem::path> fonts_to_install;
  std::vector<StoredFontUpload> stored_uploads;
  std::vector<std::string> given_deck_names;  // with uploads, then with catalog replacements
};

FontStepResult upload_fonts_and_fix_fonts_in_pptx(const FontStepInput& input, const _PreviewLogger& log);

// The replacement typeface for an uploaded file (see the intake's naming rule).
std::string _direct_upload_replacement_font_name(const std::string& deck_name, const FontDetail& detail,
                                                 const std::string& uploaded_variant,
                                                 const std::string& requested_variant, const std::string& file_name);

// The font name -> URL map the intake answers with and hands to the preview renderer.
OrderedTextMap _build_upload_preview_font_urls(const FontStepResult& step, const _PreviewLogger& log);

}  // namespace qv::assets
