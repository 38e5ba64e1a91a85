/*
 * Takes one upload through request checks, a copy into a working directory, the package check,
 * slide trimming, the font step, previews and storage, and answers with public URLs. Each step
 * works on the deck path that the step before it returned, so previews and the stored deck show
 * the trimmed, font-fixed version. Font URLs gather in one ordered map that both the preview step
 * and the response read. The package check has to come before trimming and the font step, which
 * unpack the same archive again.
 */
#include "assets/template_intake/fonts_upload_and_preview.hpp"

#include <nlohmann/json.hpp>

#include "assets/export/export_task_service.hpp"
#include "assets/template_intake/font_check.hpp"
#include "assets/template_intake/font_step.hpp"
#include "assets/template_intake/modified_pptx_filename.hpp"
#include "assets/template_intake/pptx_package_check.hpp"
#include "assets/template_intake/pptx_slide_trim.hpp"
#include "assets/template_intake/preview_slide_cap.hpp"
#include "assets/template_intake/public_asset_urls.hpp"
#include "assets/template_intake/slide_previews.hpp"
#include "assets/template_intake/working_directory.hpp"
#include "core/app_data/app_data_paths.hpp"
#include "core/ids/uuid_text.hpp"
#include "web/http_error.hpp"
#include "web/multipart.hpp"

namespace qv::assets {

namespace fs = std::filesystem;

void FontsUploadAndSlidesPreviewResponse::describe(records::Describe<FontsUploadAndSlidesPreviewResponse>& d) {
  using R = FontsUploadAndSlidesPreviewResponse;
  d.name("FontsUploadAndSlidesPreviewResponse");
  d.field("slide_image_urls", &R::slide_image_urls);
  d.field("pptx_url", &R::pptx_url);
  d.field("modified_pptx_url", &R::modified_pptx_url);
  d.field("fonts", &R::fonts);
}

FontsUploadAndSlidesPreviewResponse upload_fonts_and_preview_handler(const FontsUploadAndSlidesPreviewRequest& request,
                                                                     const ExportTaskService& service) {
  _PreviewLogger log;
  // Every check that needs nothing read comes first, in this order.
  if (request.font_files.empty() != request.original_font_names.empty()) {
    throw web::HttpError(400, "Both font_files and original_font_names must be provided together");
  }
  // Two files without any names already got the message above, so this catches unequal lists that
  // both have entries, such as 3 files with 2 names.
  if (request.font_files.size() != request.original_font_names.size()) {
    throw web::HttpError(400, "Number of font files must match number of original font names");
  }
  const CatalogFontChoices catalog =
      _selected_google_font_maps(request.google_font_original_names, request.google_font_replacement_names,
                                 request.google_font_names, request.google_font_urls);
  // A missing upload becomes an empty name. The copy below dereferences pptx_file without a test
  // of its own, so it relies on the name check having thrown for that case.
  const std::string file_name = request.pptx_file ? request.pptx_file->filename : std::string();
  require_pptx_file_name(file_name);
  const int cap = _resolve_template_preview_slide_cap(request.max_slides);

  log.info("Processing font upload and preview for " + std::to_string(request.font_files.size()) + " fonts");
  // Must live until the response is built, since the saved copy and a trimmed deck lie under its
  // path.
  IntakeWorkingDirectory work(request.temp_dir);
  const fs::path saved = work.path() / "presentation.pptx";
  fs::copy_file(request.pptx_file->path, saved, fs::copy_options::overwrite_existing);
  log.info("Saved PPTX file to " + saved.string());
  _validate_pptx_package(saved);
  // Yields either the saved path itself or a new file beside it, such as
  // "presentation-first-10.pptx" for a cap of 10, so later steps must use deck and not saved.
  const fs::path deck = refusing_zip_bombs([&] { return _trim_pptx_to_max_slides(saved, cap, work.path(), log); });

  // A fresh id per request keeps the files of two intakes apart. The folder is made only now, so a
  // deck refused by the check or the trimming leaves none behind.
  const fs::path preview_folder = core::get_uploads_directory() / "template-previews" / core::new_uuid();
  fs::create_directories(preview_folder);

  FontStepInput input;
  input.deck = deck;
  input.working_dir = work.path();
  input.modified_deck_name = _build_modified_pptx_filename(file_name);
  input.font_files = request.font_files;
  input.original_font_names = request.original_font_names;
  input.upload_fonts = request.upload_fonts;
  input.catalog_replacements = catalog.replacements;
  const FontStepResult step = refusing_zip_bombs([&] { return upload_fonts_and_fix_fonts_in_pptx(input, log); });

  OrderedTextMap font_urls = _build_upload_preview_font_urls(step, log);
  // Set last, so a catalog URL replaces that of an uploaded font with the same name while the name
  // keeps its place in the map.
  for (const auto& [name, url] : catalog.urls.entries()) font_urls.set(name, url);

  FontsUploadAndSlidesPreviewResponse response;
  std::vector<fs::path> images;
  if (request.get_slide_images) {
    images = create_slide_previews(service, step.deck, step.fonts_to_install, cap, log, preview_folder, font_urls);
    log.info("Persisting " + std::to_string(images.size()) + " slide images");
  }
  // Without upload_presentation the answer carries this local path instead of a public URL.
  std::string deck_url = step.deck.string();
  if (request.upload_presentation) {
    deck_url = _public_urls_for_local_paths({upload_presentations(step.deck, log, preview_folder)}).front();
  }
  response.slide_image_urls = _public_urls_for_local_paths(images);
  response.pptx_url = deck_url;
  response.modified_pptx_url = deck_url;
  for (const auto& [name, url] : font_urls.entries()) response.fonts[name] = url;
  log.info("Generated public URLs");
  log.info("Upload and preview completed successfully with " + std::to_string(font_urls.size()) + " total fonts");
  return response;
}

FontsUploadAndSlidesPreviewResponse upload_fonts_and_slides_preview_handler(
    const FontsUploadAndSlidesPreviewRequest& request) {
  return upload_fonts_and_preview_handler(request, EXPORT_TASK_SERVICE());
}

}  // namespace qv::assets
