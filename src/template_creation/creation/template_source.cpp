/*
 * Turns a creation request into a checked template source: it finds the PPTX, has it converted,
 * parses the layouts, matches them to the slide images and builds the JSON to store. A failed
 * check throws an HttpError, so a source that is returned has passed them. The remaining functions
 * work apart from that path: they derive a name, gather image URLs and settle the icon type.
 */
#include "template_creation/creation/template_source.hpp"

#include <spdlog/spdlog.h>

#include <set>

#include <nlohmann/json.hpp>

#include "assets/export/export_task_service.hpp"
#include "core/app_data/asset_urls.hpp"
#include "template_creation/creation/text_slot_check.hpp"
#include "template_creation/library/template_assets.hpp"
#include "util/utf8.hpp"
#include "web/http_error.hpp"
#include "web/url_decode.hpp"

namespace qv::template_creation {

namespace fs = std::filesystem;

namespace {

// The path part of a URL (or the text itself when it is a path), percent-decoded.
std::string url_path(const std::string& url) {
  std::string_view rest = url;
  if (auto scheme = rest.find("://"); scheme != std::string_view::npos) {
    rest.remove_prefix(scheme + 3);
    const auto slash = rest.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  // The query and fragment are cut before decoding, so an encoded "%3F" or "%23" stays part of the
  // file name.
  rest = rest.substr(0, rest.find_first_of("?#"));
  return web::percent_decode(rest);
}

// The set only detects repeats, while the array keeps the order of discovery. Children of an image
// node are searched too.
void collect_images(const Json& node, std::set<std::string>& seen, Json& out) {
  if (node.is_object()) {
    auto type = node.find("type");
    auto data = node.find("data");
    if (type != node.end() && *type == "image" && data != node.end() && data->is_string()) {
      std::string url = util::utf8::strip(data->get_ref<const std::string&>());
      if (!url.empty() && seen.insert(url).second) out.push_back(url);
    }
    for (const auto& [key, value] : node.items()) collect_images(value, seen, out);
  } else if (node.is_array()) {
    for (const auto& item : node) collect_images(item, seen, out);
  }
}

}  // namespace

fs::path resolve_template_pptx(const std::string& pptx_url) {
  auto file = core::resolve_app_path_to_filesystem(pptx_url);
  // With an error code, a failing file system query counts as "not a regular file" and gives the
  // 400 instead of throwing a filesystem error.
  std::error_code ec;
  if (!file || !fs::is_regular_file(*file, ec)) throw web::HttpError(400, std::string(PPTX_NOT_FOUND));
  return *file;
}

TemplateSource _prepare_template_source(const InitTemplateRequest& request, std::string_view log_area) {
  TemplateSource source;
  source.file = resolve_template_pptx(request.pptx_url);
  const assets::PptxToJsonDocument converted = assets::EXPORT_TASK_SERVICE().convert_pptx_to_json(source.file);
  Json document{{"layouts", Json::array()}};
  for (const auto& layout : converted.layouts) document["layouts"].push_back(layout);
  try {
    source.raw_layouts = records::parse<slides::RawSlideLayouts>(document);
  } catch (const records::ValidationError& e) {
    // The validation detail goes only to the log; the client gets a general message with the 500.
    spdlog::error("{} converted deck does not validate: {}", log_area, e.what());
    throw web::HttpError(500, "PPTX-to-JSON export produced invalid slide layout JSON");
  }
  auto& slides_list = source.raw_layouts.layouts;
  const size_t images = request.slide_image_urls.size();
  // With 10 images, 12 slides are cut to the first 10, while 8 slides are refused. After this
  // step, layout i belongs to image i.
  if (slides_list.size() > images) {
    spdlog::info("{} keeping the first {} of {} converted slides, one per slide image", log_area, images, slides_list.size());
    slides_list.resize(images);
  } else if (slides_list.size() < images) {
    throw web::HttpError(400, "Exactly one slide image is required for each slide layout");
  }
  // The JSON is built after the cut, so dropped slides are not stored and their text cannot
  // satisfy the text slot check.
  source.raw_layouts_json = stored_json(source.raw_layouts);
  require_text_slot(source.raw_layouts_json);
  source.fonts = _coerce_font_map(request.fonts);
  return source;
}

std::string _derive_template_name(const std::optional<std::string>& name, const std::optional<fs::path>& file,
                                  const std::string& pptx_url) {
  if (name) {
    std::string given = util::utf8::strip(*name);
    if (!given.empty()) return given;
  }
  std::string path = file ? file->string() : url_path(pptx_url);
  // A URL without a path part is used whole, so its host can still supply a name.
  if (path.empty()) path = pptx_url;
  while (!path.empty() && path.back() == '/') path.pop_back();
  std::string segment = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  // The extension is put back after the marker is cut, so that stem() removes only that.
  // "Q3.final----ab12.pptx" becomes "Q3.final.pptx" and then "Q3.final"; without the extension,
  // ".final" would be lost.
  if (auto marker = segment.find("----"); marker != std::string::npos)
    segment = segment.substr(0, marker) + fs::path(segment).extension().string();
  std::string stem = fs::path(segment).stem().string();
  // A name that is only an extension (".pptx") keeps it as its stem, as file names go.
  std::string result = util::utf8::strip(stem);
  return result.empty() ? "Untitled template" : result;
}

Json _collect_image_urls_from_layouts(const Json& raw_layouts_json) {
  Json out = Json::array();
  std::set<std::string> seen;
  collect_images(raw_layouts_json, seen, out);
  return out;
}

std::string request_icon_type(const std::optional<slides::IconType>& icon_type) {
  if (!icon_type) return std::string(slides::DEFAULT_ICON_TYPE);
  return std::string(records::enum_text(*icon_type));
}

}  // namespace qv::template_creation
