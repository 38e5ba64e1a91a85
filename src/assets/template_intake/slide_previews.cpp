/*
 * Turns a deck into one picture per slide and stores the pictures and the deck in a preview
 * folder. The deck is converted to JSON layouts, cut to the slide cap and drawn in a single
 * renderer call together with its fonts; the resulting files are then copied in parallel under
 * numbered names. An empty conversion or a wrong number of pictures ends in an HTTP 500 error.
 */
#include "assets/template_intake/slide_previews.hpp"

#include <future>
#include <nlohmann/json.hpp>

#include "assets/export/export_task_service.hpp"
#include "assets/template_intake/local_font_face_css.hpp"
#include "assets/template_intake/preview_asset_data_uri.hpp"
#include "assets/template_intake/preview_dimensions.hpp"
#include "web/http_error.hpp"

namespace qv::assets {

namespace fs = std::filesystem;

std::vector<fs::path> render_pptx_slides_to_images(const ExportTaskService& service, const fs::path& deck,
                                                   const std::vector<fs::path>& fonts_to_install, int cap,
                                                   const _PreviewLogger& log, const OrderedTextMap& font_urls) {
  std::string css;
  if (!fonts_to_install.empty()) {
    css = _font_face_css_for_local_fonts(fonts_to_install);
    log.info("Prepared custom font CSS for JSON preview rendering");
  }
  PptxToJsonDocument converted = service.convert_pptx_to_json(deck);
  if (converted.layouts.empty()) throw web::HttpError(500, "PPTX-to-JSON returned no slides");
  // Cut before rendering, so slides past the cap are never drawn. The cap must not be negative:
  // the cast would turn -1 into a huge number and nothing would be cut.
  if (converted.layouts.size() > static_cast<std::size_t>(cap)) converted.layouts.resize(static_cast<std::size_t>(cap));
  // The conversion fits every slide into the decks' 1280 x 720 stage (a 4:3 slide centred, its
  // background filling the edges), so the previews show that stage: what a deck made from the
  // template will look like, and the picture the layout analysis reads coordinates from.
  const int width = PREVIEW_WIDTH;
  const int height = PREVIEW_HEIGHT;
  // The deck's own size serves only the log line below; the pictures keep the stage size whatever
  // it is.
  const auto [source_width, source_height] = _preview_dimensions_from_pptx(deck);
  const std::size_t n = converted.layouts.size();
  log.info("Rendering " + std::to_string(n) + " slide previews from PPTX-to-JSON at " + std::to_string(width) + "x" +
           std::to_string(height) +
           (source_height != height ? " (slides of " + std::to_string(source_width) + "x" + std::to_string(source_height) +
                                          " fitted, centred)"
                                    : std::string()));
  Json fonts = Json::object();
  for (const auto& [name, url] : font_urls.entries()) {
    if (!name.empty() && !url.empty()) fonts[name] = _preview_asset_url_to_data_uri(url);
  }
  // Written after the named fonts, so the key "css" holds the style sheet whenever there is one.
  if (!css.empty()) fonts["css"] = css;
  const auto rendered =
      service.render_jsons_to_images(converted.layouts, width, height, fonts.empty() ? std::nullopt : std::optional<Json>(fonts));
  // Pictures belong to slides by position alone, so a count that differs must not pass: with 12
  // layouts and 11 pictures nobody could tell which slide is missing.
  if (rendered.paths.size() != n) {
    throw web::HttpError(500, "PPTX preview renderer returned an unexpected slide count: expected " + std::to_string(n) +
                                  ", got " + std::to_string(rendered.paths.size()));
  }
  log.info("Rendered " + std::to_string(n) + " JSON slide previews in one Chromium task");
  return {rendered.paths.begin(), rendered.paths.end()};
}

std::vector<fs::path> create_slide_previews(const ExportTaskService& service, const fs::path& deck,
                                            const std::vector<fs::path>& fonts_to_install, int cap,
                                            const _PreviewLogger& log, const fs::path& preview_folder,
                                            const OrderedTextMap& font_urls) {
  const auto images = render_pptx_slides_to_images(service, deck, fonts_to_install, cap, log, font_urls);
  if (images.empty()) throw web::HttpError(500, "Failed to generate slide images");
  std::vector<std::future<fs::path>> copies;
  for (std::size_t i = 0; i < images.size(); ++i) {
    // The index is captured by value because the loop changes it while the tasks run. The images
    // and the folder are captured by reference, which holds because futures of std::async wait for
    // their task when destroyed, even if get() below throws.
    copies.push_back(std::async(std::launch::async, [&, i] {
      const fs::path target = preview_folder / ("slide_" + std::to_string(i + 1) + ".png");
      fs::create_directories(target.parent_path());
      fs::copy_file(images[i], target, fs::copy_options::overwrite_existing);
      return target;
    }));
  }
  std::vector<fs::path> stored;
  // Collecting in launch order keeps slide order whichever copy finishes first; get() rethrows the
  // exception of a failed copy.
  for (auto& c : copies) stored.push_back(c.get());
  return stored;
}

fs::path upload_presentations(const fs::path& deck, const _PreviewLogger& log, const fs::path& preview_folder) {
  log.info("Persisting modified PPTX");
  fs::create_directories(preview_folder);
  // Only the file name is kept, so a deck of the same name already in the folder is replaced.
  const fs::path target = preview_folder / deck.filename();
  fs::copy_file(deck, target, fs::copy_options::overwrite_existing);
  return target;
}

}  // namespace qv::assets
