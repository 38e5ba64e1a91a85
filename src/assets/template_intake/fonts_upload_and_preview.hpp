#pragma once
// The template intake: checks an uploaded deck, keeps at most 50 slides, settles its fonts,
// stores the deck and one preview per slide in a new preview folder of the user, and answers
// with their public URLs and the font URL map. Blocking; runs within one request.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "assets/template_intake/catalog_font_choices.hpp"
#include "records/record.hpp"

namespace qv::web {
struct UploadedFile;
}

namespace qv::assets {

class ExportTaskService;

struct FontsUploadAndSlidesPreviewResponse {
  std::vector<std::string> slide_image_urls;
  std::string pptx_url;
  std::string modified_pptx_url;
  Json fonts = Json::object();  // font name -> font file URL
  static void describe(records::Describe<FontsUploadAndSlidesPreviewResponse>& d);
};

struct FontsUploadAndSlidesPreviewRequest {
  const web::UploadedFile* pptx_file = nullptr;
  std::vector<const web::UploadedFile*> font_files;
  FontNameList original_font_names;
  FontNameList google_font_original_names;
  FontNameList google_font_replacement_names;
  FontNameList google_font_names;
  FontNameList google_font_urls;
  std::optional<long long> max_slides;
  bool upload_fonts = true;
  bool get_slide_images = true;
  bool upload_presentation = true;
  std::optional<std::filesystem::path> temp_dir;
};

FontsUploadAndSlidesPreviewResponse upload_fonts_and_preview_handler(const FontsUploadAndSlidesPreviewRequest& request,
                                                                     const ExportTaskService& service);
FontsUploadAndSlidesPreviewResponse upload_fonts_and_slides_preview_handler(
    const FontsUploadAndSlidesPreviewRequest& request);

}  // namespace qv::assets
